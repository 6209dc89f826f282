#pragma once

// The lane sets of the steering kernels, one namespace per instruction set,
// each with the same names (see Float4.h for what every operation means):
//   Lanes, Mask, WIDTH                 a vector of WIDTH floats and its mask
//   splat, zero, load, store           (load and store are unaligned)
//   add, sub, mul, div, sqrt, abs, greaterOf, lesserOf
//   greater, less, equal, notGreater   comparisons, giving a Mask
//   both, either, select (of lanes or of masks), laneBits, maskFromBits
//                                      (the mask whose lane i is bit i)
//   highest, lowest                    the largest or smallest lane (no lane
//                                      may be NaN)
//   compress(to, bits, v)              stores the lanes of v whose bit is set,
//                                      in order, at to; returns how many. May
//                                      write up to WIDTH floats at to.
// Every operation is the IEEE single-precision operation of the scalar code,
// lane by lane, with no fused multiply-add, so every set gives the same bits.
//
// The AVX2 and AVX-512 sets are compiled for those instruction sets by a
// function attribute, not by a compiler flag for the whole program: only the
// code that the start-up check picks on a processor that has them ever runs
// their instructions. Their operations may only be called from functions
// compiled for the same set (CONTEXTSTEER_TARGET_AVX2 / _AVX512).

#include <cstdint>

#include "parallel/Float4.h"

namespace simd
{
namespace lanes4
{
using Lanes = Float4;
using Mask = Float4;
constexpr unsigned int WIDTH = 4;
using simd::abs;
using simd::add;
using simd::both;
using simd::div;
using simd::either;
using simd::equal;
using simd::greater;
using simd::greaterOf;
using simd::lesserOf;
using simd::laneBits;
using simd::less;
using simd::load;
using simd::mul;
using simd::notGreater;
using simd::select;
using simd::splat;
using simd::sqrt;
using simd::store;
using simd::sub;
using simd::maskFromBits;
inline Float4 zero() { return zero4(); }
inline unsigned int compress(float* to, unsigned int bits, Float4 v)
{
  alignas(16) float lanes[4];
  store(lanes, v);
  unsigned int n = 0;
  for (unsigned int lane = 0; lane < 4; ++lane)
    if ((bits >> lane) & 1u)
      to[n++] = lanes[lane];
  return n;
}
inline float highest(Float4 v)
{
  alignas(16) float lanes[4];
  store(lanes, v);
  float m = lanes[0];
  for (int i = 1; i < 4; ++i)
    m = lanes[i] > m ? lanes[i] : m;
  return m;
}
inline float lowest(Float4 v)
{
  alignas(16) float lanes[4];
  store(lanes, v);
  float m = lanes[0];
  for (int i = 1; i < 4; ++i)
    m = lanes[i] < m ? lanes[i] : m;
  return m;
}
} // namespace lanes4
} // namespace simd

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(CONTEXTSTEER_PORTABLE_FLOAT4)
#define CONTEXTSTEER_WIDE_LANES 1
#include <immintrin.h>

#define CONTEXTSTEER_TARGET_AVX2 __attribute__((target("avx2")))
#define CONTEXTSTEER_TARGET_AVX512 __attribute__((target("avx2,avx512f")))

namespace simd
{
namespace lanes8
{
// For each 8-bit lane set, the lanes in order, then zeros: the permutation
// that packs those lanes to the front.
struct PackTable
{
  alignas(32) std::int32_t index[256][8];
  constexpr PackTable() : index()
  {
    for (unsigned int bits = 0; bits < 256; ++bits)
    {
      unsigned int n = 0;
      for (unsigned int lane = 0; lane < 8; ++lane)
        if ((bits >> lane) & 1u)
          index[bits][n++] = static_cast<std::int32_t>(lane);
    }
  }
};
constexpr PackTable PACK_TABLE;

using Lanes = __m256;
using Mask = __m256;
constexpr unsigned int WIDTH = 8;
#define LANES8 inline CONTEXTSTEER_TARGET_AVX2

LANES8 Lanes splat(float v) { return _mm256_set1_ps(v); }
LANES8 Lanes zero() { return _mm256_setzero_ps(); }
LANES8 Lanes load(const float* p) { return _mm256_loadu_ps(p); }
LANES8 void store(float* p, Lanes v) { _mm256_storeu_ps(p, v); }
LANES8 Lanes add(Lanes a, Lanes b) { return _mm256_add_ps(a, b); }
LANES8 Lanes sub(Lanes a, Lanes b) { return _mm256_sub_ps(a, b); }
LANES8 Lanes mul(Lanes a, Lanes b) { return _mm256_mul_ps(a, b); }
LANES8 Lanes div(Lanes a, Lanes b) { return _mm256_div_ps(a, b); }
LANES8 Lanes sqrt(Lanes a) { return _mm256_sqrt_ps(a); }
LANES8 Lanes abs(Lanes a) { return _mm256_and_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))); }
LANES8 Lanes greaterOf(Lanes a, Lanes b) { return _mm256_max_ps(a, b); }
LANES8 Lanes lesserOf(Lanes a, Lanes b) { return _mm256_min_ps(a, b); }
LANES8 Mask greater(Lanes a, Lanes b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
LANES8 Mask less(Lanes a, Lanes b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
LANES8 Mask equal(Lanes a, Lanes b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
LANES8 Mask notGreater(Lanes a, Lanes b) { return _mm256_cmp_ps(a, b, _CMP_NGT_UQ); }
LANES8 Mask both(Mask m, Mask n) { return _mm256_and_ps(m, n); }
LANES8 Mask either(Mask m, Mask n) { return _mm256_or_ps(m, n); }
LANES8 Lanes select(Mask mask, Lanes a, Lanes b) { return _mm256_blendv_ps(b, a, mask); }
LANES8 unsigned int laneBits(Mask mask) { return static_cast<unsigned int>(_mm256_movemask_ps(mask)); }
LANES8 Mask maskFromBits(unsigned int bits)
{
  const __m256i lane = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  return _mm256_castsi256_ps(
      _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(bits)), lane), lane));
}
LANES8 unsigned int compress(float* to, unsigned int bits, Lanes v)
{
  const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(PACK_TABLE.index[bits & 0xFFu]));
  _mm256_storeu_ps(to, _mm256_permutevar8x32_ps(v, order));
  return static_cast<unsigned int>(__builtin_popcount(bits & 0xFFu));
}
LANES8 float highest(Lanes v)
{
  __m128 m = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  m = _mm_max_ps(m, _mm_movehl_ps(m, m));
  m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
  return _mm_cvtss_f32(m);
}
LANES8 float lowest(Lanes v)
{
  __m128 m = _mm_min_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  m = _mm_min_ps(m, _mm_movehl_ps(m, m));
  m = _mm_min_ss(m, _mm_shuffle_ps(m, m, 1));
  return _mm_cvtss_f32(m);
}
#undef LANES8
} // namespace lanes8

namespace lanes16
{
using Lanes = __m512;
using Mask = __mmask16;
constexpr unsigned int WIDTH = 16;
#define LANES16 inline CONTEXTSTEER_TARGET_AVX512

LANES16 Lanes splat(float v) { return _mm512_set1_ps(v); }
LANES16 Lanes zero() { return _mm512_setzero_ps(); }
LANES16 Lanes load(const float* p) { return _mm512_loadu_ps(p); }
LANES16 void store(float* p, Lanes v) { _mm512_storeu_ps(p, v); }
LANES16 Lanes add(Lanes a, Lanes b) { return _mm512_add_ps(a, b); }
LANES16 Lanes sub(Lanes a, Lanes b) { return _mm512_sub_ps(a, b); }
LANES16 Lanes mul(Lanes a, Lanes b) { return _mm512_mul_ps(a, b); }
LANES16 Lanes div(Lanes a, Lanes b) { return _mm512_div_ps(a, b); }
// The zero-masking forms with every lane on are the plain operations; GCC 12
// warns about the undefined source register inside the plain ones.
LANES16 Lanes sqrt(Lanes a) { return _mm512_maskz_sqrt_ps(0xFFFF, a); }
LANES16 Lanes abs(Lanes a)
{
  return _mm512_castsi512_ps(_mm512_and_epi32(_mm512_castps_si512(a), _mm512_set1_epi32(0x7FFFFFFF)));
}
LANES16 Lanes greaterOf(Lanes a, Lanes b) { return _mm512_maskz_max_ps(0xFFFF, a, b); }
LANES16 Lanes lesserOf(Lanes a, Lanes b) { return _mm512_maskz_min_ps(0xFFFF, a, b); }
LANES16 Mask greater(Lanes a, Lanes b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
LANES16 Mask less(Lanes a, Lanes b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
LANES16 Mask equal(Lanes a, Lanes b) { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ); }
LANES16 Mask notGreater(Lanes a, Lanes b) { return _mm512_cmp_ps_mask(a, b, _CMP_NGT_UQ); }
LANES16 Mask both(Mask m, Mask n) { return static_cast<Mask>(m & n); }
LANES16 Mask either(Mask m, Mask n) { return static_cast<Mask>(m | n); }
LANES16 Lanes select(Mask mask, Lanes a, Lanes b) { return _mm512_mask_blend_ps(mask, b, a); }
LANES16 Mask select(Mask mask, Mask a, Mask b) { return static_cast<Mask>((mask & a) | (~mask & b)); }
LANES16 unsigned int laneBits(Mask mask) { return static_cast<unsigned int>(mask); }
LANES16 Mask maskFromBits(unsigned int bits) { return static_cast<Mask>(bits); }
LANES16 unsigned int compress(float* to, unsigned int bits, Lanes v)
{
  _mm512_storeu_ps(to, _mm512_maskz_compress_ps(static_cast<Mask>(bits), v));
  return static_cast<unsigned int>(__builtin_popcount(bits & 0xFFFFu));
}
// The lower (0) or upper (1) eight lanes. The zero-masking form: GCC 12
// warns about the undefined source register inside the plain extraction.
#define half(v, which) _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, _mm512_castps_pd(v), which))
// The halves folded down to one lane.
LANES16 float highest(Lanes v)
{
  const __m256 h = _mm256_max_ps(half(v, 0), half(v, 1));
  __m128 m = _mm_max_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
  m = _mm_max_ps(m, _mm_movehl_ps(m, m));
  m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
  return _mm_cvtss_f32(m);
}
LANES16 float lowest(Lanes v)
{
  const __m256 h = _mm256_min_ps(half(v, 0), half(v, 1));
  __m128 m = _mm_min_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
  m = _mm_min_ps(m, _mm_movehl_ps(m, m));
  m = _mm_min_ss(m, _mm_shuffle_ps(m, m, 1));
  return _mm_cvtss_f32(m);
}
#undef half
#undef LANES16
} // namespace lanes16
} // namespace simd
#endif
