#pragma once

#include <cstdint>

#include "units/Vector2D.h"

struct Sprite;

// A placed obstacle or point of interest: a plain record in a pool slot of the
// ConcernManager. Concerns never move.
struct Concern
{
  const Sprite* mpSprite = nullptr; // not owned: OBSTACLE_SPRITE or INTEREST_SPRITE
  Vector2D mPos;                    // top-left corner, pixels
  Vector2D mSize;                   // the sprite's width and height, whole numbers
  std::int32_t mType = 0;           // OBSTACLE (0) or INTEREST (1), the PlacementMode values

  const Vector2D& getPosition() const { return mPos; }
  Vector2D getCenter() const { return mPos + mSize / 2.0f; }
  // Whether p lies in the rectangle [mPos, mPos + mSize], all edges included:
  // the area a right click hits.
  bool contains(const Vector2D& p) const
  {
    return p.x >= mPos.x && p.x <= mPos.x + mSize.x && p.y >= mPos.y && p.y <= mPos.y + mSize.y;
  }
};
