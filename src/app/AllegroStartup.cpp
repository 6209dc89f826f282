/*
 * Brings up Allegro for a window or for headless use, and takes the add-ons down again. Both
 * starts return at the first failure they check and leave the earlier steps running; Game::cleanup
 * calls shutdownWindowed for a windowed game only. The bitmap flags apply to bitmaps created
 * afterwards, so a start must precede the loading of sprites.
 */
#include "app/AllegroStartup.h"

#include "app/AudioShutdown.h"

#include <allegro5/allegro.h>
#include <allegro5/allegro_acodec.h>
#include <allegro5/allegro_audio.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_image.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>

#include "foundation/DebugLog.h"
#include "graphics/GraphicsSystem.h"

bool AllegroStartup::startWindowed(GraphicsSystem*& graphics)
{
  logMessage("Starting Allegro...");
  if (!al_init())
  {
    logError("Failed to initialize Allegro!");
    return false;
  }
  // A headless game earlier in the process switched new bitmaps to memory
  // bitmaps; the window wants Allegro's default (video bitmaps).
  al_set_new_bitmap_flags(ALLEGRO_CONVERT_BITMAP);
  graphics = new GraphicsSystem();
  if (graphics == nullptr || !graphics->init())
  {
    logError("Failed to initialize GraphicsSystem object!");
    return false;
  }
  if (!al_init_image_addon())
  {
    logError("Image addon failed to load!");
    return false;
  }
  if (!al_install_audio())
  {
    logError("Failed to initialize sound!");
    return false;
  }
  if (!al_init_acodec_addon())
  {
    logError("Failed to initialize audio codecs!");
    return false;
  }
  // Needs the audio installed above, since reserving samples sets up the default voice and mixer.
  if (!al_reserve_samples(1))
  {
    logError("Failed to reserve samples!");
    return false;
  }
  // Goes before the TrueType add-on, which registers its loader with this one.
  al_init_font_addon();
  if (!al_init_ttf_addon())
  {
    logWarning("TTF Font addon not initialized properly!");
    return false;
  }
  if (!al_init_primitives_addon())
  {
    logWarning("Primiatives addon not added!");
    return false;
  }
  return true;
}

bool AllegroStartup::startHeadless()
{
  // Headless cleanup leaves Allegro running, so a second headless game in the process skips both
  // inits.
  if (!al_is_system_installed() && !al_init())
  {
    logError("Failed to initialize Allegro!");
    return false;
  }
  if (!al_is_image_addon_initialized() && !al_init_image_addon())
  {
    logError("Image addon failed to load!");
    return false;
  }
  // Without a display every bitmap is a memory bitmap.
  al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  return true;
}

void AllegroStartup::shutdownWindowed()
{
  // Also reached when a Game is destroyed without ever starting.
  if (!al_is_system_installed())
    return;
  uninstallAudio();
  al_shutdown_image_addon();
  al_shutdown_font_addon();
  al_shutdown_ttf_addon();
  al_uninstall_keyboard();
  al_uninstall_mouse();
  al_shutdown_primitives_addon();
}
