#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/ConstantSet.h"
#include "record/Scene.h"
#include "units/Vector2D.h"
#include "world/WorldCommand.h"

// Everything that changed the world of a session, in order, so that the
// session can be saved as a scene and replayed headless bit for bit: each
// world update's time step, each placement, erase and reset as processed,
// each constant set where the world first read it, each push of the
// constants into the steering. Actions are stamped with the update they
// precede (frame = updates so far + 1), so frames without an update (a
// paused world) add no time step and their actions go before the next one.
//
// Events are packed into one byte buffer (a time step costs 1 byte when it
// equals the previous one, 5 otherwise; an action 9 to 21 bytes), which grows
// by doubling and never per unit. Past the cap the recording ends: one log
// line, and isFull() for the game to show it; nothing more is kept.
// It listens at the world's door (World::setListener). Main thread only (the
// constants are heard on the thread that reads them, which is the main thread
// in the program).
class SessionRecorder : public WorldListener
{
public:
  static constexpr std::size_t DEFAULT_CAP_BYTES = 64u * 1024u * 1024u;

  explicit SessionRecorder(std::size_t capBytes = DEFAULT_CAP_BYTES);

  void recordStep(float dt);
  void recordObstacle(const Vector2D& pos);
  void recordInterest(const Vector2D& pos);
  void recordUnits(const Vector2D& pos, std::uint32_t count);
  void recordErase(const Vector2D& pos, int deleteMode);
  void recordReset();
  void recordRefresh();
  void recordDeleteUnitsRandomly(std::uint64_t drawsBefore);
  void recordConstants(const ConstantSet& values);
  // One applied command, by the functions above.
  void onCommand(const WorldCommand& applied) override;

  // World updates recorded so far: the frame number of the state now.
  std::int64_t getUpdates() const { return mUpdates; }
  std::size_t getBytes() const { return mBytes.size(); }
  bool isFull() const { return mFull; }

  // The session so far as a scene: its actions, its time steps, and
  // "frames" = the updates so far. Runs of equal time steps give one line.
  Scene toScene() const;

private:
  enum Tag : std::uint8_t
  {
    TAG_STEP,      // + float
    TAG_SAME_STEP, // the previous step again
    TAG_OBSTACLE,  // + 2 floats
    TAG_INTEREST,  // + 2 floats
    TAG_UNITS,     // + 2 floats + u32
    TAG_ERASE,     // + 2 floats + u8
    TAG_RESET,
    TAG_REFRESH,
    TAG_DELETE_RANDOMLY, // + u64
    TAG_CONSTANTS        // + 3 floats + 2 i32
  };

  // Room for n more bytes, or false once the cap is reached.
  bool reserve(std::size_t n);
  template <typename T> void put(const T& value);
  void recordPlace(Tag tag, const Vector2D& pos);

  std::vector<std::uint8_t> mBytes;
  std::size_t mCap;
  std::int64_t mUpdates = 0;
  float mLastStep = 0.0f;
  bool mHaveStep = false;
  bool mFull = false;
};
