#include "units/Vector2D.h"

#include <cmath>

const Vector2D ZERO_VECTOR2D(0.0f, 0.0f);

float Vector2D::length() const
{
  float sum = x * x + y * y;
  return static_cast<float>(std::sqrt(static_cast<double>(sum)));
}

void Vector2D::normalize()
{
  float len = length();
  if (len != 0.0f)
  {
    x = x / len;
    y = y / len;
  }
}

Vector2D Vector2D::normalized() const
{
  Vector2D copy = *this;
  copy.normalize();
  return copy;
}

Vector2D Vector2D::fromAngle(float angle)
{
  float c = static_cast<float>(std::cos(static_cast<double>(angle)));
  float s = static_cast<float>(std::sin(static_cast<double>(angle)));
  if (std::fabs(c) < 0.0001f)
    c = 0.0f;
  if (std::fabs(s) < 0.0001f)
    s = 0.0f;
  return Vector2D(c, s);
}
