#include "graphics/GraphicsSystem.h"

#include <allegro5/allegro.h>

#include <chrono>
#include <string>
#include <thread>

#include "foundation/DebugLog.h"
#include "graphics/GraphicsBuffer.h"
#include "graphics/Sprite.h"

namespace
{
constexpr int DISPLAY_WIDTH_PIXELS = 1200;
constexpr int DISPLAY_HEIGHT_PIXELS = 700;

// Under an X server that another client is querying at the same moment (a
// window list, a screen recorder), creating the multisampled GLX display fails
// now and then and succeeds on the next try; a server that cannot give such a
// display at all fails every time. A few brief attempts tell the two apart
// and cost about half a second only when the display cannot be had.
constexpr int DISPLAY_CREATE_ATTEMPTS = 5;
constexpr std::chrono::milliseconds DISPLAY_RETRY_PAUSE{100};
} // namespace

GraphicsSystem::GraphicsSystem() : mDisplay(nullptr), mBackBuffer(nullptr), mWidth(0), mHeight(0) {}

GraphicsSystem::~GraphicsSystem() { cleanup(); }

bool GraphicsSystem::init()
{
  // Without a sample buffer the steering lines look ragged; a driver that
  // cannot multisample fails here on purpose.
  al_set_new_display_option(ALLEGRO_SAMPLE_BUFFERS, 1, ALLEGRO_REQUIRE);
  al_set_new_display_option(ALLEGRO_SAMPLES, 8, ALLEGRO_SUGGEST);

  mWidth = DISPLAY_WIDTH_PIXELS;
  mHeight = DISPLAY_HEIGHT_PIXELS;
  mDisplay = al_create_display(mWidth, mHeight);
  for (int attempt = 1; mDisplay == nullptr && attempt < DISPLAY_CREATE_ATTEMPTS; ++attempt)
  {
    logWarning("GraphicsSystem::init() display creation attempt " + std::to_string(attempt) + " of " +
               std::to_string(DISPLAY_CREATE_ATTEMPTS) + " failed; trying again");
    std::this_thread::sleep_for(DISPLAY_RETRY_PAUSE);
    mDisplay = al_create_display(mWidth, mHeight);
  }
  if (mDisplay == nullptr)
  {
    logError("GraphicsSystem::init() failed to create display!");
    return false;
  }

  ALLEGRO_BITMAP* backBuffer = al_get_backbuffer(mDisplay);
  al_set_target_bitmap(backBuffer);
  mBackBuffer = new GraphicsBuffer(backBuffer);
  return true;
}

void GraphicsSystem::cleanup()
{
  if (mDisplay != nullptr)
  {
    al_destroy_display(mDisplay);
    mDisplay = nullptr;
  }
  if (mBackBuffer != nullptr)
  {
    // The display owned the back buffer and has destroyed it already.
    mBackBuffer->setBitmap(nullptr);
    delete mBackBuffer;
    mBackBuffer = nullptr;
  }
}

void GraphicsSystem::flip() { al_flip_display(); }

void GraphicsSystem::draw(GraphicsBuffer* target, const Sprite& sprite, float x, float y, float angle)
{
  if (target == nullptr || target->getBitmap() == nullptr || sprite.mBuffer == nullptr)
    return;
  ALLEGRO_BITMAP* bitmap = sprite.mBuffer->getBitmap();
  if (bitmap == nullptr)
    return;

  ALLEGRO_BITMAP* previous = al_get_target_bitmap();
  if (previous != target->getBitmap())
    al_set_target_bitmap(target->getBitmap());

  const Color& c = sprite.mColor;
  ALLEGRO_COLOR tint = al_map_rgba_f(c.redF(), c.greenF(), c.blueF(), c.alphaF());
  // Sizes are whole numbers already; the truncation keeps the pixel grid exact
  // for any caller that set a fractional size by hand.
  const float width = static_cast<float>(static_cast<int>(sprite.mWidth));
  const float height = static_cast<float>(static_cast<int>(sprite.mHeight));

  if (angle == 0.0f)
  {
    al_draw_tinted_scaled_bitmap(bitmap, tint, 0.0f, 0.0f, width, height, x, y, width * sprite.mScale,
                                 height * sprite.mScale, 0);
  }
  else
  {
    al_draw_tinted_scaled_rotated_bitmap(bitmap, tint, width * 0.5f, height * 0.5f, x, y, sprite.mScale,
                                         sprite.mScale, angle, 0);
  }

  if (previous != target->getBitmap())
    al_set_target_bitmap(previous);
}

void GraphicsSystem::holdDrawing(bool hold) { al_hold_bitmap_drawing(hold); }
