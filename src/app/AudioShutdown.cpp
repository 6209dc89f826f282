#include "app/AudioShutdown.h"

#include <allegro5/allegro.h>
#include <allegro5/allegro_audio.h>
#include <dlfcn.h>

namespace
{
thread_local bool tBoundedWaits = false;

using WaitFunction = void (*)(ALLEGRO_COND*, ALLEGRO_MUTEX*);

// Allegro's own al_wait_cond: the next definition after this program's.
WaitFunction allegroWait()
{
  static const WaitFunction wait =
      reinterpret_cast<WaitFunction>(dlsym(RTLD_NEXT, "al_wait_cond"));
  return wait;
}

void boundedWait(ALLEGRO_COND* cond, ALLEGRO_MUTEX* mutex)
{
  ALLEGRO_TIMEOUT timeout;
  al_init_timeout(&timeout, AUDIO_STOP_WAIT_SECONDS);
  al_wait_cond_until(cond, mutex, &timeout);
}
} // namespace

extern "C" void al_wait_cond(ALLEGRO_COND* cond, ALLEGRO_MUTEX* mutex)
{
  WaitFunction wait = allegroWait();
  // Without Allegro's definition (never expected), a bounded wait is still a
  // correct one for callers that loop on their condition, as Allegro's do.
  if (tBoundedWaits || wait == nullptr)
    boundedWait(cond, mutex);
  else
    wait(cond, mutex);
}

AudioStopWaits::AudioStopWaits() : mOuter(!tBoundedWaits)
{
  tBoundedWaits = true;
}

AudioStopWaits::~AudioStopWaits()
{
  if (mOuter)
    tBoundedWaits = false;
}

void uninstallAudio()
{
  AudioStopWaits waits;
  al_uninstall_audio();
}

bool audioStopWaitsInstalled()
{
  return dlsym(RTLD_DEFAULT, "al_wait_cond") == reinterpret_cast<void*>(&al_wait_cond);
}
