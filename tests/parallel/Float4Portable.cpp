// The plain four-float build of the lane operations, for Float4Test.
#define CONTEXTSTEER_PORTABLE_FLOAT4
#include "Float4Cases.h"

std::vector<std::uint32_t> portableLaneResults() { return laneResults(); }
