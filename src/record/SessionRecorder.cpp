#include "record/SessionRecorder.h"

#include <chrono>
#include <cstring>
#include <sstream>

namespace
{
double steadySeconds()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char* const JOURNAL_HEAD =
    " - the session as it happened, written while it went; replay it with build/contextsteer-sim\n";
} // namespace

SessionRecorder::SessionRecorder(Clock clock) : mClock(clock != nullptr ? clock : steadySeconds)
{
  mLastFlush = mClock();
  mJournal.append(std::string(JOURNAL_MARK) + JOURNAL_HEAD);
}

bool SessionRecorder::openJournal(const std::string& folder, std::time_t now)
{
  return mJournal.open(folder, now);
}

void SessionRecorder::recordCommand(const WorldCommand& command)
{
  mPending += formatSceneEntry(SceneEntry{mUpdates + 1, command});
  mPending += '\n';
}

void SessionRecorder::recordStep(float dt)
{
  // Bit for bit: two steps that differ in their last bit are two steps.
  if (!mHaveStep || std::memcmp(&dt, &mLastStep, sizeof(float)) != 0)
  {
    recordCommand(WorldCommand::step(dt));
    mLastStep = dt;
    mHaveStep = true;
  }
  ++mUpdates;
  if (mClock() - mLastFlush >= FLUSH_SECONDS)
    flush();
}

void SessionRecorder::onCommand(const WorldCommand& applied)
{
  if (applied.kind == WorldCommand::STEP)
  {
    recordStep(applied.dt);
    return;
  }
  recordCommand(applied);
  flush();
}

void SessionRecorder::flush()
{
  mLastFlush = mClock();
  if (mPending.empty() && mFramesFlushed == mUpdates)
    return;
  // The frames line last: a replay of a journal cut after it runs exactly
  // the updates before it, and the actions waiting for the next update after
  // them.
  mPending += "frames " + std::to_string(mUpdates) + '\n';
  mFramesFlushed = mUpdates;
  mJournal.append(mPending);
  mPending.clear();
}

bool SessionRecorder::toScene(Scene& scene, std::string& error)
{
  flush();
  std::string text;
  if (!mJournal.readBack(text, error))
    return false;
  std::istringstream in(text);
  const std::string name = mJournal.getPath().empty() ? std::string("the session's journal") : mJournal.getPath();
  if (!parseScene(in, name, scene, error))
    return false;
  scene.frames = mUpdates;
  scene.cutLine = 0;
  return true;
}
