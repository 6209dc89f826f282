/*
 * Checks Vector2D's arithmetic, its normalizing with zero and NaN lengths, and the way fromAngle
 * turns tiny components into exact zeros.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "units/Vector2D.h"

namespace
{
// Unlike ==, this tells 0.0f from -0.0f, which is why the fromAngle test accepts two zeros
// separately.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }
} // namespace

TEST(Vector2D, Arithmetic)
{
  Vector2D a(3.0f, 4.0f);
  Vector2D b(-1.0f, 0.5f);
  EXPECT_EQ(a + b, Vector2D(2.0f, 4.5f));
  EXPECT_EQ(a - b, Vector2D(4.0f, 3.5f));
  EXPECT_EQ(a * 2.0f, Vector2D(6.0f, 8.0f));
  EXPECT_EQ(a / 2.0f, Vector2D(1.5f, 2.0f));
  EXPECT_EQ(a.lengthSquared(), 25.0f);
  EXPECT_EQ(a.length(), 5.0f);
  // 3 * -1 + 4 * 0.5 = -1.
  EXPECT_EQ(a.dot(b), -1.0f);
  EXPECT_EQ(a, Vector2D(3.0f, 4.0f)); // operands unchanged
}

TEST(Vector2D, Normalizing)
{
  Vector2D v(3.0f, 4.0f);
  EXPECT_EQ(v.normalized(), Vector2D(0.6f, 0.8f));
  EXPECT_EQ(v, Vector2D(3.0f, 4.0f));
  v.normalize();
  EXPECT_EQ(v, Vector2D(0.6f, 0.8f));

  Vector2D zero;
  // A length of 0 skips the division, which would otherwise give 0 / 0 = NaN in both components.
  zero.normalize();
  EXPECT_EQ(zero, Vector2D(0.0f, 0.0f));
  EXPECT_EQ(ZERO_VECTOR2D.normalized(), Vector2D(0.0f, 0.0f));

  // A NaN length is not 0, so the vector is divided (and stays NaN).
  Vector2D bad(NAN, 1.0f);
  bad.normalize();
  EXPECT_TRUE(std::isnan(bad.x));
  EXPECT_TRUE(std::isnan(bad.y));
}

TEST(Vector2D, DivisionByZeroGivesIeeeValues)
{
  Vector2D v = Vector2D(1.0f, 0.0f) / 0.0f;
  EXPECT_TRUE(std::isinf(v.x));
  // 0 / 0 is NaN while 1 / 0 is infinite: operator/ has no guard for zero, unlike normalize().
  EXPECT_TRUE(std::isnan(v.y));
}

TEST(Vector2D, FromAngleSnapsTinyComponentsToExactZero)
{
  struct Case
  {
    float angle;
    float x;
    float y;
  };
  // Rounded to float, pi is slightly off, so the cosine of pi / 2 comes out near -4.4e-8 and needs
  // the snap to reach 0.
  const float pi = static_cast<float>(M_PI);
  const Case cases[] = {
      {0.0f, 1.0f, 0.0f},
      {pi / 2.0f, 0.0f, 1.0f}, // not (-4.4e-8, 1)
      {pi, -1.0f, 0.0f},
      {3.0f * pi / 2.0f, 0.0f, -1.0f},
  };
  for (const Case& c : cases)
  {
    Vector2D v = Vector2D::fromAngle(c.angle);
    EXPECT_TRUE(sameBits(v.x, c.x) || (v.x == 0.0f && c.x == 0.0f)) << c.angle << " x=" << v.x;
    EXPECT_TRUE(sameBits(v.y, c.y) || (v.y == 0.0f && c.y == 0.0f)) << c.angle << " y=" << v.y;
  }
  EXPECT_EQ(Vector2D::fromAngle(pi / 2.0f).x, 0.0f);
}

TEST(Vector2D, FromAngleKeepsComponentsOfAtLeastTheThreshold)
{
  // cos(pi/2 - a) = sin(a): pick angles whose cosine lands on either side of 0.0001.
  float justAbove = static_cast<float>(M_PI / 2.0 - 0.00011);
  // The two angles sit 0.00001 either side of the threshold, far more than the rounding to float
  // can shift them.
  float justBelow = static_cast<float>(M_PI / 2.0 - 0.00009);
  EXPECT_NE(Vector2D::fromAngle(justAbove).x, 0.0f);
  EXPECT_GE(std::fabs(Vector2D::fromAngle(justAbove).x), 0.0001f);
  EXPECT_EQ(Vector2D::fromAngle(justBelow).x, 0.0f);
}
