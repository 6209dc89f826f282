#pragma once

#include "foundation/Trackable.h"

struct ALLEGRO_DISPLAY;
class GraphicsBuffer;
struct Sprite;

// The one window (1200 x 700, multisampled) and the wrapper around its back
// buffer, which stays the target bitmap for the whole run.
class GraphicsSystem : public Trackable
{
public:
  GraphicsSystem();
  ~GraphicsSystem();
  GraphicsSystem(const GraphicsSystem&) = delete;
  GraphicsSystem& operator=(const GraphicsSystem&) = delete;

  // Creates the display; false (with one error line) when that fails, which
  // includes a driver that cannot give the required sample buffer.
  bool init();
  // Destroys the display; safe to call more than once.
  void cleanup();

  ALLEGRO_DISPLAY* getDisplay() const { return mDisplay; }
  GraphicsBuffer* getBackBuffer() const { return mBackBuffer; }
  int getWidth() const { return mWidth; }
  int getHeight() const { return mHeight; }

  void flip();

  // Draws the sprite onto target. An angle of exactly 0 (either sign) anchors
  // the sprite's top-left corner at (x, y); any other angle, NaN included,
  // centres it on (x, y) and rotates it clockwise by angle radians. The
  // current target bitmap is restored afterwards. A sprite without a buffer or
  // bitmap, or a null target, draws nothing.
  static void draw(GraphicsBuffer* target, const Sprite& sprite, float x, float y, float angle);

  // Brackets many sprite draws from one bitmap (the units) so Allegro batches
  // them into few GPU calls. Calls must come in pairs: true, draws, false.
  static void holdDrawing(bool hold);

private:
  // The display options every attempt at creating the display asks for.
  static void setDisplayOptions();

  ALLEGRO_DISPLAY* mDisplay;
  GraphicsBuffer* mBackBuffer;
  int mWidth;
  int mHeight;
};
