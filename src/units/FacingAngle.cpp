#include "units/FacingAngle.h"

#include <cmath>

#include "parallel/WideLanes.h"

// How a lane is computed, and why its result is the library's.
//
// For finite nonzero a = x and b = y (doubles, exact from the floats), with
// n = min(|a|,|b|) and d = max(|a|,|b|):
//   atan(n/d)        = t P(t^2), t = n/d               if n <= tan(pi/8) d
//                    = pi/4 + t P(t^2), t = (n-d)/(n+d) otherwise
//   atan2(|a|,|b|)   = pi/2 - atan(n/d) if |a| > |b|, else atan(n/d)
//   atan2(|a|, b)    = pi - that if b < 0
//   atan2(a, b)      = that with the sign of a.
// n/d >= 2^-149 / 2^128 and t^2 >= 2^-554 are normal doubles, so nothing
// underflows; n-d and n+d are exact (their exponents differ by at most 2).
// |t| <= tan(pi/8) (1 + 2^-50) in both cases, so t^2 < H = 0.1716.
//
// Error, with u = 2^-53 (see tools/facing/atan_coefficients.py for P and the
// numbers):
//  - P is the degree-11 interpolant of f(z) = atan(sqrt z)/sqrt z at the
//    Chebyshev points of [0, H]. f is analytic off z <= -1; on the Bernstein
//    ellipse rho = 20 of [0, H], |z| <= 0.946 and |f| <= M = 2.2 (its power
//    series), so |f - P| <= 4 M rho^-11 / (rho - 1) < 2^-48.6 (Trefethen,
//    ATAP Theorem 8.2). f >= 0.947 on [0, H]: relative error < 2^-48.5.
//  - Coefficients rounded to double: <= u sum |c_k| H^k = 1.07 u.
//    Estrin's scheme puts at most 14 roundings on any term c_k z^k (z^8
//    counts z^2's rounding four times), so its error is
//    <= gamma_16 sum |c_k| H^k < 18 u.
//    t's rounding (one division) moves atan(t) by <= u relative, t^2's and
//    the final t * P by <= 2 u more. So atan on the reduced argument is
//    within 2^-48.5 + 22 u < 2^-47 relative.
//  - Each of pi/4 + atan(t) (t <= 0), pi/2 - that and pi - that gives a
//    result at least as large as the term carrying the error, so the
//    relative error does not grow, and adds the constant's rounding and its
//    own, <= 2.3 u of the result: 7 u for all three, < 1.2 * 2^-47 in all.
//  - glibc's atan2 is within 1 ulp (<= 2u relative) of the true value.
// So computed and library results differ by less than 2^-46 of the result.
// A lane is settled when r (1 - 2^-40) and r (1 + 2^-40) (each within u of
// its exact value, so still enclosing the library's result with room to
// spare) round to the same float: by monotonicity of rounding, the library's
// double rounds to that float too (2^-40 would leave room for the library to
// be off by over a thousand ulps). Otherwise, and for any zero, infinite or
// NaN input, the library computes the lane. A lane is in doubt with
// probability about 2^-40 / 2^-24, one in 65000.
namespace
{
constexpr int ATAN_TERMS = 12;
// P(z) = sum ATAN_POLY[k] z^k.
constexpr double ATAN_POLY[ATAN_TERMS] = {
    0x1.0000000000000p+0,  -0x1.555555555552fp-2, 0x1.999999999464bp-3,  -0x1.2492492258f80p-3,
    0x1.c71c70cb2e539p-4,  -0x1.745cf6458cd1ep-4, 0x1.3b10f0618d2bap-4,  -0x1.10ea166e4946dp-4,
    0x1.def98ad7a0823p-5,  -0x1.9c78017ec5211p-5, 0x1.36fe6ceac2341p-5,  -0x1.23af4c132d343p-6,
};
constexpr double TAN_EIGHTH_PI = 0x1.a827999fcef32p-2; // sqrt(2) - 1
constexpr double QUARTER_PI = 0x1.921fb54442d18p-1;
constexpr double HALF_PI = 0x1.921fb54442d18p+0;
constexpr double PI = 0x1.921fb54442d18p+1;
// The relative half-width of the interval that must round to one float.
constexpr double DOUBT = 0x1p-40;

// The lanes of bits (of the block at x, y, out) by the library; how many.
std::size_t settleByLibrary(unsigned int bits, const float* x, const float* y, float* out)
{
  std::size_t count = 0;
  for (unsigned int lane = 0; bits != 0; ++lane, bits >>= 1)
  {
    if (bits & 1u)
    {
      out[lane] = libraryHeading(x[lane], y[lane]);
      ++count;
    }
  }
  return count;
}

} // namespace

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && defined(__SSE2__)
#define CONTEXTSTEER_FACING_LANES 1
#include <immintrin.h>

namespace
{
// Two doubles (SSE2, every x86-64 processor).
namespace facing2
{
using D = __m128d;
using Mask = __m128d;
constexpr std::size_t WIDTH = 2;
constexpr unsigned int ALL_LANES = 0x3u;
inline D splat(double v) { return _mm_set1_pd(v); }
inline D zero() { return _mm_setzero_pd(); }
inline D loadFloats(const float* p)
{
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline void storeFloats(float* p, D v)
{
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(v)));
}
inline D add(D a, D b) { return _mm_add_pd(a, b); }
inline D sub(D a, D b) { return _mm_sub_pd(a, b); }
inline D mul(D a, D b) { return _mm_mul_pd(a, b); }
inline D div(D a, D b) { return _mm_div_pd(a, b); }
inline D abs(D a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
inline D lesserOf(D a, D b) { return _mm_min_pd(a, b); }
inline D greaterOf(D a, D b) { return _mm_max_pd(a, b); }
inline Mask greater(D a, D b) { return _mm_cmpgt_pd(a, b); }
inline Mask less(D a, D b) { return _mm_cmplt_pd(a, b); }
inline D select(Mask m, D a, D b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
inline D withSignOf(D v, D s) { return _mm_or_pd(v, _mm_and_pd(s, _mm_set1_pd(-0.0))); }
// Lanes whose two values round to the same float (bit for bit).
inline unsigned int sameFloat(D a, D b)
{
  const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(_mm_cvtpd_ps(a)), _mm_castps_si128(_mm_cvtpd_ps(b)));
  return static_cast<unsigned int>(_mm_movemask_ps(_mm_castsi128_ps(same))) & ALL_LANES;
}
// Lanes with 0 < v < infinity (false for NaN).
inline unsigned int finiteNonZero(D v)
{
  const Mask ok = _mm_and_pd(_mm_cmpgt_pd(v, zero()), _mm_cmplt_pd(v, _mm_set1_pd(HUGE_VAL)));
  return static_cast<unsigned int>(_mm_movemask_pd(ok));
}
#define KERNEL_TARGET
#include "units/FacingAngle.inc"
#undef KERNEL_TARGET
} // namespace facing2

#if defined(CONTEXTSTEER_WIDE_LANES)
// Four doubles (AVX2).
namespace facing4
{
using D = __m256d;
using Mask = __m256d;
constexpr std::size_t WIDTH = 4;
constexpr unsigned int ALL_LANES = 0xFu;
#define LANES4 inline CONTEXTSTEER_TARGET_AVX2
LANES4 D splat(double v) { return _mm256_set1_pd(v); }
LANES4 D zero() { return _mm256_setzero_pd(); }
LANES4 D loadFloats(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
LANES4 void storeFloats(float* p, D v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
LANES4 D add(D a, D b) { return _mm256_add_pd(a, b); }
LANES4 D sub(D a, D b) { return _mm256_sub_pd(a, b); }
LANES4 D mul(D a, D b) { return _mm256_mul_pd(a, b); }
LANES4 D div(D a, D b) { return _mm256_div_pd(a, b); }
LANES4 D abs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
LANES4 D lesserOf(D a, D b) { return _mm256_min_pd(a, b); }
LANES4 D greaterOf(D a, D b) { return _mm256_max_pd(a, b); }
LANES4 Mask greater(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
LANES4 Mask less(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
LANES4 D select(Mask m, D a, D b) { return _mm256_blendv_pd(b, a, m); }
LANES4 D withSignOf(D v, D s) { return _mm256_or_pd(v, _mm256_and_pd(s, _mm256_set1_pd(-0.0))); }
LANES4 unsigned int sameFloat(D a, D b)
{
  const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(_mm256_cvtpd_ps(a)), _mm_castps_si128(_mm256_cvtpd_ps(b)));
  return static_cast<unsigned int>(_mm_movemask_ps(_mm_castsi128_ps(same)));
}
LANES4 unsigned int finiteNonZero(D v)
{
  const Mask ok = _mm256_and_pd(_mm256_cmp_pd(v, zero(), _CMP_GT_OQ), _mm256_cmp_pd(v, splat(HUGE_VAL), _CMP_LT_OQ));
  return static_cast<unsigned int>(_mm256_movemask_pd(ok));
}
#define KERNEL_TARGET CONTEXTSTEER_TARGET_AVX2
#include "units/FacingAngle.inc"
#undef KERNEL_TARGET
#undef LANES4
} // namespace facing4

// Eight doubles (AVX-512F).
namespace facing8
{
using D = __m512d;
using Mask = __mmask8;
constexpr std::size_t WIDTH = 8;
constexpr unsigned int ALL_LANES = 0xFFu;
#define LANES8 inline CONTEXTSTEER_TARGET_AVX512
// The zero-masking forms with every lane on are the plain operations; GCC 12
// warns about the undefined source register inside the plain ones.
LANES8 D splat(double v) { return _mm512_set1_pd(v); }
LANES8 D zero() { return _mm512_setzero_pd(); }
LANES8 D loadFloats(const float* p) { return _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(p)); }
LANES8 __m256 toFloats(D v) { return _mm512_maskz_cvtpd_ps(0xFF, v); }
LANES8 void storeFloats(float* p, D v) { _mm256_storeu_ps(p, toFloats(v)); }
LANES8 D add(D a, D b) { return _mm512_add_pd(a, b); }
LANES8 D sub(D a, D b) { return _mm512_sub_pd(a, b); }
LANES8 D mul(D a, D b) { return _mm512_mul_pd(a, b); }
LANES8 D div(D a, D b) { return _mm512_div_pd(a, b); }
// Integer forms: AVX-512F has no double-precision and/or.
LANES8 D abs(D a)
{
  return _mm512_castsi512_pd(_mm512_and_epi64(_mm512_castpd_si512(a), _mm512_set1_epi64(0x7FFFFFFFFFFFFFFFll)));
}
LANES8 D lesserOf(D a, D b) { return _mm512_maskz_min_pd(0xFF, a, b); }
LANES8 D greaterOf(D a, D b) { return _mm512_maskz_max_pd(0xFF, a, b); }
LANES8 Mask greater(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
LANES8 Mask less(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
LANES8 D select(Mask m, D a, D b) { return _mm512_mask_blend_pd(m, b, a); }
LANES8 D withSignOf(D v, D s)
{
  const __m512i sign = _mm512_and_epi64(_mm512_castpd_si512(s), _mm512_set1_epi64(static_cast<long long>(1ull << 63)));
  return _mm512_castsi512_pd(_mm512_or_epi64(_mm512_castpd_si512(v), sign));
}
LANES8 unsigned int sameFloat(D a, D b)
{
  const __m256i same =
      _mm256_cmpeq_epi32(_mm256_castps_si256(toFloats(a)), _mm256_castps_si256(toFloats(b)));
  return static_cast<unsigned int>(_mm256_movemask_ps(_mm256_castsi256_ps(same)));
}
LANES8 unsigned int finiteNonZero(D v)
{
  return static_cast<unsigned int>(_mm512_cmp_pd_mask(v, zero(), _CMP_GT_OQ) &
                                   _mm512_cmp_pd_mask(v, splat(HUGE_VAL), _CMP_LT_OQ));
}
#define KERNEL_TARGET CONTEXTSTEER_TARGET_AVX512
#include "units/FacingAngle.inc"
#undef KERNEL_TARGET
#undef LANES8
} // namespace facing8
#endif
} // namespace
#endif

float libraryHeading(float x, float y)
{
  return static_cast<float>(std::atan2(static_cast<double>(x), static_cast<double>(y)));
}

unsigned int headingLanes(SimdLevel level)
{
  return level == SimdLevel::AVX512 ? 8u : level == SimdLevel::AVX2 ? 4u : 2u;
}

std::size_t headings(const float* x, const float* y, float* out, std::size_t n, SimdLevel level)
{
#if defined(CONTEXTSTEER_FACING_LANES)
  // Levels are ordered, and a processor runs every level up to its widest.
  if (level > widestSimdLevel())
    level = widestSimdLevel();
#if defined(CONTEXTSTEER_WIDE_LANES)
  if (level == SimdLevel::AVX512)
    return facing8::headingsKernel(x, y, out, n);
  if (level == SimdLevel::AVX2)
    return facing4::headingsKernel(x, y, out, n);
#endif
  return facing2::headingsKernel(x, y, out, n);
#else
  (void)level;
  for (std::size_t i = 0; i < n; ++i)
    out[i] = libraryHeading(x[i], y[i]);
  return n;
#endif
}
