#pragma once

// Four single-precision lanes and the few operations the batched steering
// needs, named so that a formula reads as a formula. Every operation is the
// IEEE single-precision operation of the scalar code, lane by lane, with no
// fused multiply-add: a lane gives the bits the scalar code gives.
//
// A mask is a Float4 whose lanes are all ones (true) or all zeros (false),
// as the comparisons produce. A comparison with a NaN lane is false, except
// notGreater, which is true for NaN (it is !(a > b)).
//
// The scalar overloads at the end let one template serve one float and four
// lanes (see InterestNearness::weight).

#include <cmath>
#include <cstdint>

#if defined(__SSE2__) && !defined(CONTEXTSTEER_PORTABLE_FLOAT4)
#include <emmintrin.h>

namespace simd
{
inline namespace sse2
{
using Float4 = __m128;
using Int4 = __m128i;

inline Float4 splat(float v) { return _mm_set1_ps(v); }
inline Int4 splat(std::int32_t v) { return _mm_set1_epi32(v); }
inline Float4 zero4() { return _mm_setzero_ps(); }
// A mask with every lane set to `on`.
inline Float4 maskOf(bool on) { return on ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : _mm_setzero_ps(); }
// The mask whose lane i is set where bit i of bits is (laneBits' inverse).
inline Float4 maskFromBits(unsigned int bits)
{
  const Int4 lane = _mm_setr_epi32(1, 2, 4, 8);
  return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<int>(bits)), lane), lane));
}

// Unaligned loads and stores of four consecutive values.
inline Float4 load(const float* p) { return _mm_loadu_ps(p); }
inline void store(float* p, Float4 v) { _mm_storeu_ps(p, v); }
inline Int4 load(const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(std::int32_t* p, Int4 v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

inline Float4 add(Float4 a, Float4 b) { return _mm_add_ps(a, b); }
inline Float4 sub(Float4 a, Float4 b) { return _mm_sub_ps(a, b); }
inline Float4 mul(Float4 a, Float4 b) { return _mm_mul_ps(a, b); }
inline Float4 div(Float4 a, Float4 b) { return _mm_div_ps(a, b); }
// The correctly rounded single-precision root, which is also what rounding
// the double-precision root of a float gives.
inline Float4 sqrt(Float4 a) { return _mm_sqrt_ps(a); }
inline Float4 abs(Float4 a) { return _mm_and_ps(a, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
// -a: the sign flipped, as the scalar unary minus does (NaN included).
inline Float4 negate(Float4 a) { return _mm_xor_ps(a, _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)))); }
// a where a > b, otherwise b (so a NaN in a gives b): `a > b ? a : b`.
inline Float4 greaterOf(Float4 a, Float4 b) { return _mm_max_ps(a, b); }
// a where a < b, otherwise b: `a < b ? a : b`.
inline Float4 lesserOf(Float4 a, Float4 b) { return _mm_min_ps(a, b); }

inline Float4 greater(Float4 a, Float4 b) { return _mm_cmpgt_ps(a, b); }
inline Float4 less(Float4 a, Float4 b) { return _mm_cmplt_ps(a, b); }
inline Float4 equal(Float4 a, Float4 b) { return _mm_cmpeq_ps(a, b); }
inline Float4 notGreater(Float4 a, Float4 b) { return _mm_cmpngt_ps(a, b); }
inline Float4 both(Float4 m, Float4 n) { return _mm_and_ps(m, n); }
inline Float4 either(Float4 m, Float4 n) { return _mm_or_ps(m, n); }

// The lanes of a where the mask is set, of b elsewhere.
inline Float4 select(Float4 mask, Float4 a, Float4 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
inline Int4 select(Float4 mask, Int4 a, Int4 b)
{
  const __m128i m = _mm_castps_si128(mask);
  return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}

// Bit i set where lane i of the mask is set.
inline unsigned int laneBits(Float4 mask) { return static_cast<unsigned int>(_mm_movemask_ps(mask)); }
} // namespace sse2
} // namespace simd

#else

// The same operations on four plain floats, for processors without SSE2.
namespace simd
{
inline namespace portable
{
struct Float4
{
  float v[4];
};
struct Int4
{
  std::int32_t v[4];
};

template <typename F>
inline Float4 lanewise(Float4 a, Float4 b, F f)
{
  Float4 r;
  for (int i = 0; i < 4; ++i)
    r.v[i] = f(a.v[i], b.v[i]);
  return r;
}
inline float maskLane(bool on)
{
  const std::uint32_t bits = on ? 0xFFFFFFFFu : 0u;
  float f;
  __builtin_memcpy(&f, &bits, sizeof(f));
  return f;
}
inline bool isSet(float lane)
{
  std::uint32_t bits;
  __builtin_memcpy(&bits, &lane, sizeof(bits));
  return (bits >> 31) != 0;
}

inline Float4 splat(float v) { return Float4{{v, v, v, v}}; }
inline Int4 splat(std::int32_t v) { return Int4{{v, v, v, v}}; }
inline Float4 zero4() { return splat(0.0f); }
inline Float4 maskOf(bool on) { return splat(maskLane(on)); }
inline Float4 maskFromBits(unsigned int bits)
{
  return Float4{{maskLane((bits & 1u) != 0), maskLane((bits & 2u) != 0), maskLane((bits & 4u) != 0),
                 maskLane((bits & 8u) != 0)}};
}

inline Float4 load(const float* p) { return Float4{{p[0], p[1], p[2], p[3]}}; }
inline void store(float* p, Float4 a)
{
  for (int i = 0; i < 4; ++i)
    p[i] = a.v[i];
}
inline Int4 load(const std::int32_t* p) { return Int4{{p[0], p[1], p[2], p[3]}}; }
inline void store(std::int32_t* p, Int4 a)
{
  for (int i = 0; i < 4; ++i)
    p[i] = a.v[i];
}

inline Float4 add(Float4 a, Float4 b) { return lanewise(a, b, [](float x, float y) { return x + y; }); }
inline Float4 sub(Float4 a, Float4 b) { return lanewise(a, b, [](float x, float y) { return x - y; }); }
inline Float4 mul(Float4 a, Float4 b) { return lanewise(a, b, [](float x, float y) { return x * y; }); }
inline Float4 div(Float4 a, Float4 b) { return lanewise(a, b, [](float x, float y) { return x / y; }); }
inline Float4 sqrt(Float4 a) { return lanewise(a, a, [](float x, float) { return std::sqrt(x); }); }
inline Float4 abs(Float4 a) { return lanewise(a, a, [](float x, float) { return std::fabs(x); }); }
inline Float4 negate(Float4 a) { return lanewise(a, a, [](float x, float) { return -x; }); }
inline Float4 greaterOf(Float4 a, Float4 b) { return lanewise(a, b, [](float x, float y) { return x > y ? x : y; }); }
inline Float4 lesserOf(Float4 a, Float4 b) { return lanewise(a, b, [](float x, float y) { return x < y ? x : y; }); }

inline Float4 greater(Float4 a, Float4 b) { return lanewise(a, b, [](float x, float y) { return maskLane(x > y); }); }
inline Float4 less(Float4 a, Float4 b) { return lanewise(a, b, [](float x, float y) { return maskLane(x < y); }); }
inline Float4 equal(Float4 a, Float4 b) { return lanewise(a, b, [](float x, float y) { return maskLane(x == y); }); }
inline Float4 notGreater(Float4 a, Float4 b)
{
  return lanewise(a, b, [](float x, float y) { return maskLane(!(x > y)); });
}
inline Float4 both(Float4 m, Float4 n)
{
  return lanewise(m, n, [](float x, float y) { return maskLane(isSet(x) && isSet(y)); });
}
inline Float4 either(Float4 m, Float4 n)
{
  return lanewise(m, n, [](float x, float y) { return maskLane(isSet(x) || isSet(y)); });
}

inline Float4 select(Float4 mask, Float4 a, Float4 b)
{
  Float4 r;
  for (int i = 0; i < 4; ++i)
    r.v[i] = isSet(mask.v[i]) ? a.v[i] : b.v[i];
  return r;
}
inline Int4 select(Float4 mask, Int4 a, Int4 b)
{
  Int4 r;
  for (int i = 0; i < 4; ++i)
    r.v[i] = isSet(mask.v[i]) ? a.v[i] : b.v[i];
  return r;
}

inline unsigned int laneBits(Float4 mask)
{
  unsigned int bits = 0;
  for (int i = 0; i < 4; ++i)
    bits |= isSet(mask.v[i]) ? 1u << i : 0u;
  return bits;
}
} // namespace portable
} // namespace simd

#endif

namespace simd
{
// The scalar forms, for formulas written once for one float and four lanes.
// A scalar mask is a bool.
inline float add(float a, float b) { return a + b; }
inline float sub(float a, float b) { return a - b; }
inline float mul(float a, float b) { return a * b; }
inline float div(float a, float b) { return a / b; }
inline float sqrt(float a) { return std::sqrt(a); }
inline float negate(float a) { return -a; }
inline bool greater(float a, float b) { return a > b; }
inline bool less(float a, float b) { return a < b; }
inline float select(bool mask, float a, float b) { return mask ? a : b; }

// splatAs<F>(v): v as a float or in every lane of a Float4.
template <typename F>
F splatAs(float v);
template <>
inline float splatAs<float>(float v)
{
  return v;
}
template <>
inline Float4 splatAs<Float4>(float v)
{
  return splat(v);
}
} // namespace simd
