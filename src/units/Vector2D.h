#pragma once

#include <cmath>

// Two single-precision floats in display pixels: x to the right, y downwards.
// Angles are in radians. A trivially copyable value type that never allocates.
struct Vector2D
{
  float x = 0.0f;
  float y = 0.0f;

  Vector2D() = default;
  Vector2D(float xIn, float yIn) : x(xIn), y(yIn) {}

  Vector2D operator+(const Vector2D& other) const { return Vector2D(x + other.x, y + other.y); }
  Vector2D operator-(const Vector2D& other) const { return Vector2D(x - other.x, y - other.y); }
  Vector2D operator*(float s) const { return Vector2D(x * s, y * s); }
  // No guard against s == 0: IEEE infinities or NaNs result.
  Vector2D operator/(float s) const { return Vector2D(x / s, y / s); }
  Vector2D& operator+=(const Vector2D& other)
  {
    x += other.x;
    y += other.y;
    return *this;
  }
  bool operator==(const Vector2D& other) const { return x == other.x && y == other.y; }
  bool operator!=(const Vector2D& other) const { return !(*this == other); }

  float lengthSquared() const { return x * x + y * y; }
  // The sum in single precision, its root in double precision, rounded back.
  // That is the correctly rounded single-precision root of the sum (double
  // carries more than twice float's precision, so rounding twice cannot
  // differ from rounding once), which is what is computed: cheaper, same bits.
  float length() const
  {
    const float sum = x * x + y * y;
    return std::sqrt(sum);
  }
  float dot(const Vector2D& other) const { return x * other.x + y * other.y; }
  // Leaves a zero-length vector unchanged (a NaN length still divides).
  void normalize()
  {
    const float len = length();
    if (len != 0.0f)
    {
      x = x / len;
      y = y / len;
    }
  }
  Vector2D normalized() const
  {
    Vector2D copy = *this;
    copy.normalize();
    return copy;
  }

  // Unit vector of the angle; components of magnitude below 0.0001 snap to 0,
  // so the quarter turns give exact axis vectors.
  static Vector2D fromAngle(float angle);
};

extern const Vector2D ZERO_VECTOR2D;
