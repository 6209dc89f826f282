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

// al_init succeeds even when it could not connect to the X server; Allegro
// then knows 0 monitors and every display creation fails. That happens when
// the server closes the connection while it is being set up, as an X server
// does for every such connection when it resets itself after its last client
// left (Xvfb without -noreset, with short-lived clients coming and going).
// Reinstalling Allegro's system driver connects again; without a connection
// it has no thread and nothing of the server's to close. (When the server
// closes the connection before its first write, the process is killed by
// SIGPIPE inside al_init instead, which no retry here survives; the window
// tests' Xvfb runs with -noreset so that it never does.) A server that
// cannot give a multisampled display at all fails every attempt: a few brief
// ones cost about half a second there and nothing when the first attempt
// succeeds.
constexpr int DISPLAY_CREATE_ATTEMPTS = 5;
constexpr std::chrono::milliseconds DISPLAY_RETRY_PAUSE{100};
} // namespace

GraphicsSystem::GraphicsSystem() : mDisplay(nullptr), mBackBuffer(nullptr), mWidth(0), mHeight(0) {}

GraphicsSystem::~GraphicsSystem() { cleanup(); }

void GraphicsSystem::setDisplayOptions()
{
  // Without a sample buffer the steering lines look ragged; a driver that
  // cannot multisample fails here on purpose.
  al_set_new_display_option(ALLEGRO_SAMPLE_BUFFERS, 1, ALLEGRO_REQUIRE);
  al_set_new_display_option(ALLEGRO_SAMPLES, 8, ALLEGRO_SUGGEST);
}

bool GraphicsSystem::init()
{
  setDisplayOptions();

  mWidth = DISPLAY_WIDTH_PIXELS;
  mHeight = DISPLAY_HEIGHT_PIXELS;
  mDisplay = al_create_display(mWidth, mHeight);
  for (int attempt = 1; mDisplay == nullptr && attempt < DISPLAY_CREATE_ATTEMPTS; ++attempt)
  {
    const int adapters = al_get_num_video_adapters();
    logWarning("GraphicsSystem::init() display creation attempt " + std::to_string(attempt) + " of " +
               std::to_string(DISPLAY_CREATE_ATTEMPTS) + " failed (" + std::to_string(adapters) +
               " monitors known); trying again");
    std::this_thread::sleep_for(DISPLAY_RETRY_PAUSE);
    if (adapters == 0)
    {
      // No X connection: reconnect. The display is the first thing made
      // after al_init, so nothing of Allegro's exists yet that the reinstall
      // would take away.
      al_uninstall_system();
      if (!al_init())
        break;
      setDisplayOptions();
    }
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
