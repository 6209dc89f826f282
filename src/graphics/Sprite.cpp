/*
 * Sets up a sprite over a buffer region, cutting fractions off: a width of 31.9 becomes 31.
 */
#include "graphics/Sprite.h"

#include <cmath>

Sprite::Sprite(GraphicsBuffer* buffer, float sourceX, float sourceY, float width, float height)
    : mColor(255, 255, 255, 1.0f), mBuffer(buffer), mSourceX(std::trunc(sourceX)),
      mSourceY(std::trunc(sourceY)), mWidth(std::trunc(width)), mHeight(std::trunc(height)), mScale(1.0f)
{
}
