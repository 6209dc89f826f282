/*
 * Sets each value of a fixed table, repeated in four lanes, against the whole table in groups of
 * four and collects the raw bits of the results in a fixed order. The anonymous namespace gives
 * each including file its own laneResults(), compiled against the Float4 which that file selected.
 */
#pragma once

// Included by one file per Float4 implementation: runs every lane operation
// over a table of awkward values and returns the bits of every result, so
// that the two implementations can be compared bit for bit.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "parallel/Float4.h"

std::vector<std::uint32_t> sse2LaneResults();
std::vector<std::uint32_t> portableLaneResults();

namespace
{
inline std::vector<std::uint32_t> laneResults()
{
  using namespace simd;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 3.0f, 1e-40f, -1e-40f, 3.4e38f, inf, -inf, nan};
  const std::size_t n = sizeof(values) / sizeof(values[0]);
  std::vector<std::uint32_t> out;
  auto record = [&](Float4 v) {
    float lanes[4];
    store(lanes, v);
    for (float lane : lanes)
    {
      std::uint32_t bits;
      // Bits, not values: comparing floats would treat NaN as different from itself and -0 as
      // equal to 0.
      std::memcpy(&bits, &lane, sizeof(bits));
      out.push_back(bits);
    }
  };
  for (std::size_t i = 0; i < n; ++i)
  {
    for (std::size_t j = 0; j < n; j += 4)
    {
      float bs[4];
      // Twelve values give groups at 0, 4 and 8. The modulo only matters if the table's length
      // stops being a multiple of four.
      for (std::size_t k = 0; k < 4; ++k)
        bs[k] = values[(j + k) % n];
      const Float4 a = splat(values[i]);
      const Float4 b = load(bs);
      for (const Float4& r : {add(a, b), sub(a, b), mul(a, b), div(a, b), sqrt(b), abs(b), greaterOf(a, b), lesserOf(a, b),
                              greater(a, b), less(a, b), equal(a, b), notGreater(a, b)})
        record(r);
      const Float4 m = less(a, b);
      const Float4 mm = greater(b, splat(0.0f));
      record(select(m, a, b));
      record(both(m, mm));
      record(either(m, mm));
      out.push_back(laneBits(m));
      std::int32_t ints[4] = {1, 2, 3, 4};
      std::int32_t picked[4];
      // A lane ends up with either -7 or its own number from 1 to 4, so the word shows which side
      // was taken.
      store(picked, select(m, splat(std::int32_t(-7)), load(ints)));
      for (std::int32_t v : picked)
        out.push_back(static_cast<std::uint32_t>(v));
      record(maskOf(i % 2 == 0));
    }
  }
  return out;
}
} // namespace
