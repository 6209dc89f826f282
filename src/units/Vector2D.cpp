/*
 * Defines the zero vector and the conversion from an angle, where the snap turns residues such as
 * cos(pi/2), about -4.4e-8 for the nearest float, into 0.
 */
#include "units/Vector2D.h"

#include <cmath>

const Vector2D ZERO_VECTOR2D(0.0f, 0.0f);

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
