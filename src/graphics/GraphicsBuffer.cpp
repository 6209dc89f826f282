/*
 * Destroys the held bitmap with its buffer and asks Allegro for sizes, giving 0 without a bitmap.
 */
#include "graphics/GraphicsBuffer.h"

#include <allegro5/allegro.h>

GraphicsBuffer::~GraphicsBuffer()
{
  if (mBitmap != nullptr)
    al_destroy_bitmap(mBitmap);
  mBitmap = nullptr;
}

int GraphicsBuffer::getWidth() const { return mBitmap ? al_get_bitmap_width(mBitmap) : 0; }
int GraphicsBuffer::getHeight() const { return mBitmap ? al_get_bitmap_height(mBitmap) : 0; }
