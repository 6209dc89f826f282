#pragma once

#include <cstdint>

// Four bytes in memory order alpha, blue, green, red: read as one little-endian
// 32-bit number this is 0xRRGGBBAA.
struct Color
{
  std::uint8_t a = 255;
  std::uint8_t b = 255;
  std::uint8_t g = 255;
  std::uint8_t r = 255;

  Color() = default;
  // Alpha is a fraction 0..1, stored as fraction * 255 truncated.
  Color(std::uint8_t red, std::uint8_t green, std::uint8_t blue, float alpha = 1.0f)
      : a(static_cast<std::uint8_t>(alpha * 255.0f)), b(blue), g(green), r(red)
  {
  }
  static Color fromPacked(std::uint32_t rrggbbaa)
  {
    Color c;
    c.r = static_cast<std::uint8_t>(rrggbbaa >> 24);
    c.g = static_cast<std::uint8_t>(rrggbbaa >> 16);
    c.b = static_cast<std::uint8_t>(rrggbbaa >> 8);
    c.a = static_cast<std::uint8_t>(rrggbbaa);
    return c;
  }
  std::uint32_t toPacked() const
  {
    return (static_cast<std::uint32_t>(r) << 24) | (static_cast<std::uint32_t>(g) << 16) |
           (static_cast<std::uint32_t>(b) << 8) | a;
  }
  bool operator==(const Color& o) const { return a == o.a && b == o.b && g == o.g && r == o.r; }
  bool operator!=(const Color& o) const { return !(*this == o); }

  // Single-precision fractions, as al_map_rgba_f takes them.
  float redF() const { return static_cast<float>(r) / 255.0f; }
  float greenF() const { return static_cast<float>(g) / 255.0f; }
  float blueF() const { return static_cast<float>(b) / 255.0f; }
  float alphaF() const { return static_cast<float>(a) / 255.0f; }
};
static_assert(sizeof(Color) == 4, "Color is four bytes");
