#include <gtest/gtest.h>

#include "Float4Cases.h"

#if defined(__SSE2__)
// The plain four-float operations give exactly the bits of the SSE2 ones,
// NaN, infinities, signed zeros and subnormals included: a machine without
// SSE2 steers the same.
TEST(Float4, PortableLanesGiveTheBitsOfSse2)
{
  const std::vector<std::uint32_t> sse2 = sse2LaneResults();
  const std::vector<std::uint32_t> portable = portableLaneResults();
  ASSERT_EQ(sse2.size(), portable.size());
  for (std::size_t i = 0; i < sse2.size(); ++i)
    ASSERT_EQ(sse2[i], portable[i]) << "result word " << i;
}
#endif
