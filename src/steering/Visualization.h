#pragma once

#include "graphics/Color.h"
#include "steering/LineSink.h"
#include "units/Vector2D.h"

// The sink that takes the behaviours' debug lines right now: the game's line
// sink while its AI visualisation flag is on, otherwise null (no line is
// built at all then, so the steering does exactly the same work).
LineSink* getActiveLineSink();

// The three kinds of debug line, built the same way by every steering path.
// A hit: from the unit to the nearest obstacle's corner, 5 * danger thick.
inline DebugLine obstacleHitLine(const Vector2D& p, const Vector2D& corner, const Color& color, float danger)
{
  return DebugLine{p, corner, color.redF(), color.greenF(), color.blueF(), color.alphaF(), 5.0f * danger};
}

// No hit within the range: a faint spoke a fifth of the range long, alpha
// 75/255 (bits 0x3E969697).
inline DebugLine obstacleMissLine(const Vector2D& p, const Vector2D& d, float range, const Color& color)
{
  return DebugLine{p, p + (d * range) / 5.0f, color.redF(), color.greenF(), color.blueF(), 75.0f / 255.0f, 1.0f};
}

// Interest r in [0, 1]: a green line 15 + 30 * r long, 2 thick.
inline DebugLine interestLine(const Vector2D& p, const Vector2D& d, float r)
{
  static const Color GREEN(0, 255, 0, 1.0f);
  return DebugLine{p, p + d * (r * 30.0f + 15.0f), GREEN.redF(), GREEN.greenF(), GREEN.blueF(), GREEN.alphaF(), 2.0f};
}
