#include <gtest/gtest.h>

#include <allegro5/allegro.h>
#include <allegro5/allegro_audio.h>

#include <thread>

#include "app/AudioShutdown.h"

namespace
{
struct CondPair
{
  ALLEGRO_MUTEX* mutex = al_create_mutex();
  ALLEGRO_COND* cond = al_create_cond();
  ~CondPair()
  {
    al_destroy_cond(cond);
    al_destroy_mutex(mutex);
  }
};
} // namespace

// Allegro's audio add-on calls al_wait_cond through the dynamic linker; the
// bounded waits help only if that lookup finds this program's definition.
TEST(AudioShutdown, SharedLibrariesReachThisProgramsWait)
{
  EXPECT_TRUE(audioStopWaitsInstalled());
}

// A wait whose broadcast was lost: nobody ever signals this condition. Inside
// the scope the wait ends on its own (without it the test would hang).
TEST(AudioShutdown, AWaitInTheScopeEndsWithoutABroadcast)
{
  ASSERT_TRUE(al_init());
  CondPair pair;
  al_lock_mutex(pair.mutex);
  {
    AudioStopWaits waits;
    AudioStopWaits nested;
    al_wait_cond(pair.cond, pair.mutex);
  }
  al_unlock_mutex(pair.mutex);
}

// Outside the scope (and after a nested one has closed) the wait is Allegro's
// own, woken by a broadcast as before.
TEST(AudioShutdown, AWaitOutsideTheScopeIsWokenByTheBroadcast)
{
  ASSERT_TRUE(al_init());
  CondPair pair;
  bool ready = false;
  std::thread signaller([&] {
    al_lock_mutex(pair.mutex);
    ready = true;
    al_broadcast_cond(pair.cond);
    al_unlock_mutex(pair.mutex);
  });
  al_lock_mutex(pair.mutex);
  while (!ready)
    al_wait_cond(pair.cond, pair.mutex);
  al_unlock_mutex(pair.mutex);
  signaller.join();
}

// Starting audio with one reserved sample and stopping it, many times over:
// each stop ends a voice's mixing thread, where Allegro's OpenAL driver can
// lose the wake-up (about one stop in a hundred under ThreadSanitizer).
TEST(AudioShutdown, RepeatedStartsAndStopsOfAudioAllEnd)
{
  ASSERT_TRUE(al_init());
  for (int i = 0; i < 100; ++i)
  {
    ASSERT_TRUE(al_install_audio()) << "start " << i;
    ASSERT_TRUE(al_reserve_samples(1)) << "start " << i;
    // The mixing thread sleeps a millisecond between looks at its buffers;
    // stops at varied points of that cycle.
    al_rest(0.0005 * (i % 7));
    uninstallAudio();
    ASSERT_FALSE(al_is_audio_installed());
  }
}
