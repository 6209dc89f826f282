#pragma once

#include "graphics/Color.h"
#include "steering/LineSink.h"
#include "units/Vector2D.h"

// Sizes of the debug lines, in pixels, chosen so that the three kinds read
// apart at a glance beside the 32-pixel pictures:
// a hit line is this many pixels thick per unit of danger (5 for an obstacle
// at the unit, a hairline near the range), well above the 1-pixel misses;
constexpr float HIT_THICKNESS_PER_DANGER = 5.0f;
// a miss draws a spoke a fifth of the range long (the whole range, 120 to 400
// pixels, would cover the screen with every unit's spokes);
constexpr float MISS_SPOKE_DIVISOR = 5.0f;
constexpr float MISS_THICKNESS = 1.0f;
// an interest line is a 15-pixel stub (visible beyond the arrow) plus 30 per
// unit of interest, 2 pixels thick.
constexpr float INTEREST_STUB_LENGTH = 15.0f;
constexpr float INTEREST_LENGTH_PER_UNIT = 30.0f;
constexpr float INTEREST_THICKNESS = 2.0f;

// The three kinds of debug line, built the same way by every steering path.
// A hit: from the unit to the nearest obstacle's corner, 5 * danger thick.
inline DebugLine obstacleHitLine(const Vector2D& p, const Vector2D& corner, const Color& color, float danger)
{
  return DebugLine{p, corner, color.redF(), color.greenF(), color.blueF(), color.alphaF(),
                   HIT_THICKNESS_PER_DANGER * danger};
}

// No hit within the range: a faint spoke a fifth of the range long, alpha
// 75/255 (bits 0x3E969697).
inline DebugLine obstacleMissLine(const Vector2D& p, const Vector2D& d, float range, const Color& color)
{
  return DebugLine{p, p + (d * range) / MISS_SPOKE_DIVISOR, color.redF(), color.greenF(), color.blueF(),
                   75.0f / 255.0f, MISS_THICKNESS};
}

// Interest r in [0, 1]: a green line 15 + 30 * r long, 2 thick.
inline DebugLine interestLine(const Vector2D& p, const Vector2D& d, float r)
{
  static const Color GREEN(0, 255, 0, 1.0f);
  return DebugLine{p, p + d * (r * INTEREST_LENGTH_PER_UNIT + INTEREST_STUB_LENGTH), GREEN.redF(), GREEN.greenF(),
                   GREEN.blueF(), GREEN.alphaF(), INTEREST_THICKNESS};
}
