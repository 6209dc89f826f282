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

SceneAction SessionRecorder::actionNow(SceneAction::Kind kind, const Vector2D& pos) const
{
  SceneAction action;
  action.frame = mUpdates + 1;
  action.kind = kind;
  action.x = pos.x;
  action.y = pos.y;
  return action;
}

void SessionRecorder::recordAction(const SceneAction& action)
{
  mPending += formatSceneAction(action);
  mPending += '\n';
  flush();
}

void SessionRecorder::recordStep(float dt)
{
  // Bit for bit: two steps that differ in their last bit are two steps.
  if (!mHaveStep || std::memcmp(&dt, &mLastStep, sizeof(float)) != 0)
  {
    SceneAction action = actionNow(SceneAction::DT);
    action.x = dt;
    mPending += formatSceneAction(action);
    mPending += '\n';
    mLastStep = dt;
    mHaveStep = true;
  }
  ++mUpdates;
  if (mClock() - mLastFlush >= FLUSH_SECONDS)
    flush();
}

void SessionRecorder::recordObstacle(const Vector2D& pos) { recordAction(actionNow(SceneAction::OBSTACLE, pos)); }
void SessionRecorder::recordInterest(const Vector2D& pos) { recordAction(actionNow(SceneAction::INTEREST, pos)); }

void SessionRecorder::recordUnits(const Vector2D& pos, std::uint32_t count)
{
  SceneAction action = actionNow(SceneAction::UNITS, pos);
  action.count = count;
  recordAction(action);
}

void SessionRecorder::recordErase(const Vector2D& pos, int deleteMode)
{
  SceneAction action = actionNow(SceneAction::ERASE, pos);
  action.mode = deleteMode;
  recordAction(action);
}

void SessionRecorder::recordReset() { recordAction(actionNow(SceneAction::RESET)); }
void SessionRecorder::recordRefresh() { recordAction(actionNow(SceneAction::REFRESH)); }

void SessionRecorder::recordDeleteUnitsRandomly(std::uint64_t drawsBefore)
{
  SceneAction action = actionNow(SceneAction::DELETE_UNITS_RANDOMLY);
  action.count = static_cast<std::int64_t>(drawsBefore);
  recordAction(action);
}

void SessionRecorder::recordConstants(const ConstantSet& values)
{
  SceneAction action = actionNow(SceneAction::CONSTANTS);
  action.constants = values;
  recordAction(action);
}

void SessionRecorder::onCommand(const WorldCommand& applied)
{
  switch (applied.kind)
  {
  case WorldCommand::PLACE_OBSTACLE:
    recordObstacle(applied.pos);
    break;
  case WorldCommand::PLACE_INTEREST:
    recordInterest(applied.pos);
    break;
  case WorldCommand::PLACE_UNITS:
    recordUnits(applied.pos, static_cast<std::uint32_t>(applied.count));
    break;
  case WorldCommand::ERASE:
    recordErase(applied.pos, applied.mode);
    break;
  case WorldCommand::RESET:
    recordReset();
    break;
  case WorldCommand::DELETE_UNITS_RANDOMLY:
    recordDeleteUnitsRandomly(static_cast<std::uint64_t>(applied.count));
    break;
  case WorldCommand::CONSTANTS:
    recordConstants(applied.constants);
    break;
  case WorldCommand::REFRESH:
    recordRefresh();
    break;
  case WorldCommand::STEP:
    recordStep(applied.dt);
    break;
  }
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
