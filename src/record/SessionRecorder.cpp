#include "record/SessionRecorder.h"

#include <cstring>

#include "config/ConstantTable.h"
#include "foundation/DebugLog.h"

namespace
{
// The buffer's first size: about a minute of a quiet session.
constexpr std::size_t INITIAL_BYTES = 64u * 1024u;
} // namespace

SessionRecorder::SessionRecorder(std::size_t capBytes) : mCap(capBytes)
{
  mBytes.reserve(INITIAL_BYTES < capBytes ? INITIAL_BYTES : capBytes);
}

bool SessionRecorder::reserve(std::size_t n)
{
  if (mFull)
    return false;
  if (mBytes.size() + n > mCap)
  {
    mFull = true;
    logWarning("Recording stopped: the session's recording reached its limit of " + std::to_string(mCap) +
               " bytes; F5 can no longer save this session.");
    return false;
  }
  if (mBytes.size() + n > mBytes.capacity())
  {
    std::size_t grown = mBytes.capacity() * 2;
    if (grown < mBytes.size() + n)
      grown = mBytes.size() + n;
    mBytes.reserve(grown < mCap ? grown : mCap);
  }
  return true;
}

template <typename T> void SessionRecorder::put(const T& value)
{
  const std::size_t at = mBytes.size();
  mBytes.resize(at + sizeof(T));
  std::memcpy(mBytes.data() + at, &value, sizeof(T));
}

void SessionRecorder::recordStep(float dt)
{
  const bool same = mHaveStep && std::memcmp(&dt, &mLastStep, sizeof(float)) == 0;
  if (!reserve(same ? 1 : 1 + sizeof(float)))
    return;
  if (same)
  {
    put<std::uint8_t>(TAG_SAME_STEP);
  }
  else
  {
    put<std::uint8_t>(TAG_STEP);
    put(dt);
  }
  mLastStep = dt;
  mHaveStep = true;
  ++mUpdates;
}

void SessionRecorder::recordPlace(Tag tag, const Vector2D& pos)
{
  if (!reserve(1 + 2 * sizeof(float)))
    return;
  put<std::uint8_t>(tag);
  put(pos.x);
  put(pos.y);
}

void SessionRecorder::recordObstacle(const Vector2D& pos) { recordPlace(TAG_OBSTACLE, pos); }
void SessionRecorder::recordInterest(const Vector2D& pos) { recordPlace(TAG_INTEREST, pos); }

void SessionRecorder::recordUnits(const Vector2D& pos, std::uint32_t count)
{
  if (!reserve(1 + 2 * sizeof(float) + sizeof(std::uint32_t)))
    return;
  put<std::uint8_t>(TAG_UNITS);
  put(pos.x);
  put(pos.y);
  put(count);
}

void SessionRecorder::recordErase(const Vector2D& pos, int deleteMode)
{
  if (!reserve(1 + 2 * sizeof(float) + 1))
    return;
  put<std::uint8_t>(TAG_ERASE);
  put(pos.x);
  put(pos.y);
  put(static_cast<std::uint8_t>(deleteMode));
}

void SessionRecorder::recordReset()
{
  if (reserve(1))
    put<std::uint8_t>(TAG_RESET);
}

void SessionRecorder::recordRefresh()
{
  if (reserve(1))
    put<std::uint8_t>(TAG_REFRESH);
}

void SessionRecorder::recordDeleteUnitsRandomly(std::uint64_t drawsBefore)
{
  if (!reserve(1 + sizeof(std::uint64_t)))
    return;
  put<std::uint8_t>(TAG_DELETE_RANDOMLY);
  put(drawsBefore);
}

void SessionRecorder::recordConstants(const ConstantSet& values)
{
  // Each constant of the table, 4 bytes, in table order (today 3 floats, then
  // 2 int32).
  static_assert(sizeof(float) == sizeof(std::int32_t), "a constant takes 4 bytes of either kind");
  if (!reserve(1 + CONSTANT_COUNT * sizeof(std::int32_t)))
    return;
  put<std::uint8_t>(TAG_CONSTANTS);
  for (const ConstantEntry& entry : CONSTANT_TABLE)
  {
    if (entry.isInt())
      put(values.*entry.intMember);
    else
      put(values.*entry.floatMember);
  }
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

Scene SessionRecorder::toScene() const
{
  Scene scene;
  std::size_t at = 0;
  auto take = [&](auto& value) {
    std::memcpy(&value, mBytes.data() + at, sizeof(value));
    at += sizeof(value);
  };
  std::int64_t frame = 1;
  float step = 0.0f;
  bool stepWritten = false;
  float writtenStep = 0.0f;
  while (at < mBytes.size())
  {
    std::uint8_t tag = 0;
    take(tag);
    SceneAction action;
    action.frame = frame;
    switch (tag)
    {
    case TAG_STEP:
    case TAG_SAME_STEP:
      if (tag == TAG_STEP)
        take(step);
      if (!stepWritten || std::memcmp(&step, &writtenStep, sizeof(float)) != 0)
      {
        action.kind = SceneAction::DT;
        action.x = step;
        scene.actions.push_back(action);
        writtenStep = step;
        stepWritten = true;
      }
      ++frame;
      continue;
    case TAG_OBSTACLE:
    case TAG_INTEREST:
      action.kind = tag == TAG_OBSTACLE ? SceneAction::OBSTACLE : SceneAction::INTEREST;
      take(action.x);
      take(action.y);
      break;
    case TAG_UNITS:
    {
      std::uint32_t count = 0;
      action.kind = SceneAction::UNITS;
      take(action.x);
      take(action.y);
      take(count);
      action.count = count;
      break;
    }
    case TAG_ERASE:
    {
      std::uint8_t mode = 0;
      action.kind = SceneAction::ERASE;
      take(action.x);
      take(action.y);
      take(mode);
      action.mode = mode;
      break;
    }
    case TAG_RESET:
      action.kind = SceneAction::RESET;
      break;
    case TAG_REFRESH:
      action.kind = SceneAction::REFRESH;
      break;
    case TAG_DELETE_RANDOMLY:
    {
      std::uint64_t draws = 0;
      take(draws);
      action.kind = SceneAction::DELETE_UNITS_RANDOMLY;
      action.count = static_cast<std::int64_t>(draws);
      break;
    }
    case TAG_CONSTANTS:
      action.kind = SceneAction::CONSTANTS;
      for (const ConstantEntry& entry : CONSTANT_TABLE)
      {
        if (entry.isInt())
          take(action.constants.*entry.intMember);
        else
          take(action.constants.*entry.floatMember);
      }
      break;
    default:
      // Only this class writes the buffer; an unknown tag cannot occur.
      at = mBytes.size();
      continue;
    }
    scene.actions.push_back(action);
  }
  scene.frames = mUpdates;
  return scene;
}
