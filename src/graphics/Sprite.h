#pragma once

#include "graphics/Color.h"
#include "foundation/Trackable.h"

class GraphicsBuffer;

// A region of a buffer with a tint and a scale; copied by value (every unit
// keeps its own copy). Coordinates and sizes are whole numbers held as floats.
struct Sprite : public Trackable
{
  Color mColor;
  GraphicsBuffer* mBuffer = nullptr;
  float mSourceX = 0.0f;
  float mSourceY = 0.0f;
  float mWidth = 0.0f;
  float mHeight = 0.0f;
  float mScale = 1.0f;

  Sprite() = default;
  Sprite(GraphicsBuffer* buffer, float sourceX, float sourceY, float width, float height);

  float getWidth() const { return mWidth; }
  float getHeight() const { return mHeight; }
  GraphicsBuffer* getBuffer() const { return mBuffer; }
};
