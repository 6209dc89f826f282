// The SSE2 build of the lane operations, for Float4Test (built only where the
// compiler targets SSE2, as the steering is).
#include "Float4Cases.h"

#if defined(__SSE2__)
std::vector<std::uint32_t> sse2LaneResults() { return laneResults(); }
#endif
