#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/HeadlessGame.h"
#include "steering/LineSink.h"
#include "steering/SteeringPath.h"

class Game;

// One input of the constant-file fuzzer, shared by the libFuzzer target and
// the regression test that replays the corpus: the bytes become ai_data.xml,
// the real loader reads them, and a small world steers a few frames with
// whatever was loaded, once on each steering path. The checks:
// - every unit position stays finite and inside the 1200 x 700 world, and
//   every velocity and facing stays finite;
// - the reference and the batched path give the same bits (every field of
//   every unit's position and physics records, and the visualisation lines)
//   in every frame, and the batched path made every decision itself.
//
// One headless game serves every input of a process: between inputs the
// world is emptied, the constant store is thrown away and the process-wide
// steering state (direction set, shared behaviours, interaction modes) goes
// back to how a fresh process starts, so that an input's result depends on
// its bytes only.
class ConstantFileCase
{
public:
  // What one run did, so that callers can tell the checks saw a real world.
  struct Stats
  {
    unsigned int unitsFromClick = 0; // units the CreateObjectMessage made
    unsigned int unitsSteered = 0;   // units in the frames, after the cap
    std::size_t lines = 0;           // visualisation lines of one path, all frames
    bool anyUnitMoved = false;
    std::size_t batchedDecisions = 0; // of the batched path, all frames
  };

  // The world: placed directly, before the click.
  static constexpr unsigned int PLACED_UNITS = 6;
  // Units the click may leave for the frames. A huge UNITS_TO_SPAWN_ON_CLICK
  // still fills the whole 5000-unit pool (that loop and its end are what the
  // click exercises); the units beyond this count are deleted again before
  // the frames, which would otherwise cost seconds per input. (The batched
  // path splits even the smallest world across its two threads.)
  static constexpr unsigned int MAX_CLICK_UNITS = 58;
  static constexpr int FRAMES = 5;

  ConstantFileCase() = default;
  ~ConstantFileCase();
  ConstantFileCase(const ConstantFileCase&) = delete;
  ConstantFileCase& operator=(const ConstantFileCase&) = delete;

  // Makes the current working directory the place to run in (assets/ linked
  // to assetsFolder; ai_data.xml is written here by every run) and builds
  // the headless game, which becomes gGame. False with a message on failure.
  bool start(const std::string& assetsFolder, std::string& error);
  // Tears the game down and gives gGame back.
  void finish();

  // One input. Returns "" when every check holds, else what failed.
  std::string run(const std::uint8_t* data, std::size_t size, Stats* stats = nullptr);

private:
  // After one frame: digests of every unit's whole records in ascending id
  // order and of the frame's visualisation lines.
  struct FrameRecord
  {
    std::uint64_t unitDigest = 0;
    std::size_t lineCount = 0;
    std::uint64_t lineDigest = 0;
  };

  void resetWorld();
  std::string runPath(SteeringPath path, std::vector<FrameRecord>& frames, Stats& stats);
  std::string checkUnits(int frame, FrameRecord& record, bool& moved) const;

  HeadlessGame mHeadless;
  Game* mGame = nullptr;
  RecordingLineSink mLines;
};
