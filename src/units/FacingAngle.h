#pragma once

#include <cstddef>

#include "parallel/SimdLevel.h"

// The heading of a velocity (x, y) as the physics step computes it: the
// double-precision library atan2 of the components, rounded to float. This
// is the definition every faster form below must match bit for bit. Out of
// line, so that a call with constant arguments is never folded by the
// compiler (whose atan2 rounds correctly, where the library's may differ by
// an ulp) instead of calling the library.
float libraryHeading(float x, float y);

// out[i] = libraryHeading(x[i], y[i]) for i < n, bit for bit, for every pair
// of floats (zeros of either sign, infinities, NaNs and subnormals included).
// Each lane is computed with a fast approximation of known error in double
// precision; a lane whose float rounding that error leaves in doubt, and any
// lane with a zero, infinite or NaN input, is computed by the library
// instead. level picks the instruction set; a level this processor cannot
// run is lowered to the widest one it can. out may not overlap x or y.
// Returns how many lanes the library computed.
std::size_t headings(const float* x, const float* y, float* out, std::size_t n, SimdLevel level);

// The doubles each level computes at once (2, 4 or 8): the block the tail of
// an array is padded to.
unsigned int headingLanes(SimdLevel level);
