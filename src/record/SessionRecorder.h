#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "record/Scene.h"
#include "record/SessionJournal.h"
#include "world/WorldCommand.h"

// Everything that changed the world of a session, in order, so that the
// session can be replayed headless bit for bit: each world update's time
// step, each placement, erase and reset as processed, each constant set where
// the world first read it, each push of the constants into the steering.
// Actions are stamped with the update they precede (frame = updates so far +
// 1), so frames without an update (a paused world) add no time step and their
// actions go before the next one.
//
// The session goes into a journal as scene lines while it happens: a "dt"
// line only when the time step changes (bit for bit), a line per action,
// then "frames N" (the updates so far). The lines are handed to the journal
// at every action and at least twice a second (FLUSH_SECONDS), so a crash
// loses at most the last half second; in between only the lines not yet handed
// over are in memory.
//
// It listens at the world's door (World::setListener). Main thread only (the
// constants are heard on the thread that reads them, which is the main thread
// in the program).
class SessionRecorder : public WorldListener
{
public:
  // The longest the lines of a session wait in memory, in seconds of the
  // clock.
  static constexpr double FLUSH_SECONDS = 0.5;
  // Seconds of a steady clock; a test gives its own.
  using Clock = double (*)();

  explicit SessionRecorder(Clock clock = nullptr);

  // Opens the journal's file in folder (see SessionJournal::open); what was
  // recorded before goes in first. False when the session stays in memory.
  bool openJournal(const std::string& folder, std::time_t now);
  SessionJournal& getJournal() { return mJournal; }

  // One applied command, written as its scene line (formatSceneEntry) and
  // stamped with the update it precedes. A STEP counts an update and is
  // written only when its time step differs from the last one written.
  void onCommand(const WorldCommand& applied) override;

  // Hands the lines waiting in memory to the journal, with "frames N".
  void flush();

  // World updates recorded so far: the frame number of the state now.
  std::int64_t getUpdates() const { return mUpdates; }
  // Bytes of lines not yet handed to the journal.
  std::size_t getPendingBytes() const { return mPending.size(); }

  // The session so far as a scene: its actions, its time steps, and
  // "frames" = the updates so far (read back from the journal). False with
  // an error when the journal cannot be read back.
  bool toScene(Scene& scene, std::string& error);

private:
  void recordStep(float dt);
  // The command as a line of the frame now (mUpdates + 1), waiting in memory.
  void recordCommand(const WorldCommand& command);

  Clock mClock;
  SessionJournal mJournal;
  std::string mPending;
  std::int64_t mUpdates = 0;
  std::int64_t mFramesFlushed = -1; // the last "frames" line handed over
  double mLastFlush = 0.0;
  float mLastStep = 0.0f;
  bool mHaveStep = false;
};
