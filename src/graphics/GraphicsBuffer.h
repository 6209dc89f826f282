#pragma once

#include "foundation/Trackable.h"

struct ALLEGRO_BITMAP;

// Owns one Allegro bitmap and destroys it with itself.
class GraphicsBuffer : public Trackable
{
public:
  explicit GraphicsBuffer(ALLEGRO_BITMAP* bitmap = nullptr) : mBitmap(bitmap) {}
  ~GraphicsBuffer();
  GraphicsBuffer(const GraphicsBuffer&) = delete;
  GraphicsBuffer& operator=(const GraphicsBuffer&) = delete;

  ALLEGRO_BITMAP* getBitmap() const { return mBitmap; }
  // Replaces the bitmap without destroying the old one (the display owns its
  // back buffer and destroys it itself).
  void setBitmap(ALLEGRO_BITMAP* bitmap) { mBitmap = bitmap; }
  int getWidth() const;
  int getHeight() const;

private:
  ALLEGRO_BITMAP* mBitmap;
};
