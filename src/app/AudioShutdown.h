#pragma once

// Stopping Allegro's audio without the hang Allegro 5.2.8's OpenAL driver can
// fall into. Stopping a voice sets its mixing thread's stop flag, then waits on
// the voice's condition variable until the thread reports "stopped"; the
// thread sets that flag and broadcasts without taking the voice's mutex. When
// the thread finishes between the stopper's last look at the flag and the start
// of its wait, the broadcast is lost and the wait never ends (about one stop in
// a hundred under ThreadSanitizer, whose interceptors widen that gap; rarer,
// but possible, when the stopping thread is preempted there).
//
// This program defines al_wait_cond itself, so Allegro's add-ons call ours.
// Outside an AudioStopWaits scope it is Allegro's own wait; inside one, on that
// thread only, each wait also ends after at most AUDIO_STOP_WAIT_SECONDS. A
// condition variable may wake a waiter spuriously, and every wait in Allegro's
// audio add-on re-checks its flag in a loop, so a lost broadcast costs at most
// that long instead of the process.
constexpr double AUDIO_STOP_WAIT_SECONDS = 0.05;

class AudioStopWaits
{
public:
  AudioStopWaits();
  ~AudioStopWaits();
  AudioStopWaits(const AudioStopWaits&) = delete;
  AudioStopWaits& operator=(const AudioStopWaits&) = delete;

private:
  bool mOuter;
};

// al_uninstall_audio inside an AudioStopWaits scope.
void uninstallAudio();

// Whether a call to al_wait_cond from a shared library reaches this program's
// definition (the dynamic linker's global lookup finds it first).
bool audioStopWaitsInstalled();
