#!/usr/bin/env python3
"""Coefficients of the polynomial behind headings() (src/units/FacingAngle.cpp)
and the numbers of its error bound.

P(z) interpolates f(z) = atan(sqrt(z)) / sqrt(z) at the Chebyshev points of
[0, H] (so atan(t) ~ t * P(t*t) for |t| <= sqrt(H)), computed in 60-digit
arithmetic, turned into monomial coefficients and rounded to double.

Bound on the interpolation error (Trefethen, Approximation Theory and
Approximation Practice, Theorem 8.2): if f is analytic and |f| <= M inside
the Bernstein ellipse E_rho (mapped onto [0, H]), the degree-n interpolant
satisfies |f - p_n| <= 4 M rho^-n / (rho - 1) on [0, H]. f's only
singularities are at z <= -1, and every point of E_rho has
|z| <= H/2 * (1 + (rho + 1/rho)/2) =: R; while R < 1 the power series
f(z) = sum (-z)^k / (2k+1) gives |f| <= sum R^k / (2k+1) = atanh(sqrt R)/sqrt R.

Usage: atan_coefficients.py [degree]
"""
import sys
from mpmath import mp, mpf, atan, atanh, sqrt, cos, pi, chebyt, taylor

mp.dps = 60
H = mpf("0.1716")  # > tan(pi/8)^2 = 0.1715728...
n = int(sys.argv[1]) if len(sys.argv) > 1 else 11


def f(z):
    return atan(sqrt(z)) / sqrt(z) if z != 0 else mpf(1)


# Chebyshev points of the first kind on [0, H] and the interpolant's
# Chebyshev coefficients.
N = n + 1
nodes = [cos(pi * (k + mpf(1) / 2) / N) for k in range(N)]
values = [f(H * (u + 1) / 2) for u in nodes]
cheb = []
for j in range(N):
    s = sum(values[k] * cos(pi * j * (k + mpf(1) / 2) / N) for k in range(N))
    cheb.append(s * 2 / N if j else s / N)

# Monomial coefficients in z: u = 2z/H - 1.
mono = [mpf(0)] * N
for j in range(N):
    # T_j(2z/H - 1) expanded in z
    tj = taylor(lambda z: chebyt(j, 2 * z / H - 1), 0, j)
    for k, c in enumerate(tj):
        mono[k] += cheb[j] * c

coeffs = [float(c) for c in mono]

rho = mpf(20)
a = (rho + 1 / rho) / 2
R = H / 2 * (1 + a)
assert R < 1
M = atanh(sqrt(R)) / sqrt(R)
bound = 4 * M * rho ** (-n) / (rho - 1)

# Measured error of the double polynomial (exact arithmetic on the rounded
# coefficients), for information.
worst = mpf(0)
for i in range(2001):
    z = H * i / 2000
    p = mpf(0)
    for c in reversed(coeffs):
        p = p * z + mpf(c)
    worst = max(worst, abs(p - f(z)) / f(z))

print("degree", n, "H", H)
print("M <= %s, interpolation bound %s (2^%.2f)" % (mp.nstr(M, 5), mp.nstr(bound, 5), float(mp.log(bound, 2))))
print("sum |c_k| H^k = %s" % mp.nstr(sum(abs(mpf(c)) * H ** k for k, c in enumerate(coeffs)), 8))
print("sampled relative error of the rounded polynomial: %s (2^%.2f)" % (mp.nstr(worst, 5), float(mp.log(worst, 2))))
for k, c in enumerate(coeffs):
    print("  %s, // z^%d" % (float.hex(c), k))
