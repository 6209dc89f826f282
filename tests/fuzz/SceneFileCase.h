#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One input of the scene fuzzer, shared by the libFuzzer target and the
// regression test that replays the corpus: the bytes are a scene file, as a
// recording someone sent would be. The checks:
// - a scene the reader refuses gets "fuzz.scene:LINE: ..." (or a read error
//   naming the file), nothing else;
// - a scene it accepts writes back to text that reads back to the same text;
// - run for a few frames (action frames folded into them, bursts and random
//   erases bounded, so that an input costs milliseconds), every unit's
//   position stays finite and inside the 1200 x 700 world, and its facing
//   and velocity finite, after every frame; the batched and the reference
//   step print the same CSV.
// The working directory must hold assets/ and ai_data.xml (start makes them).
class SceneFileCase
{
public:
  static constexpr std::int64_t MAX_FRAMES = 6;
  static constexpr std::int64_t MAX_BURST = 40;
  static constexpr std::size_t MAX_ACTIONS = 64;
  static constexpr std::int64_t MAX_RANDOM_DRAWS = 1000;

  struct Stats
  {
    bool parsed = false;
    std::size_t rows = 0; // unit rows of the batched run, all frames
  };

  // Links assets/ to assetsFolder and writes the shipped ai_data.xml in the
  // current working directory. False with a message on failure.
  bool start(const std::string& assetsFolder, std::string& error);
  void finish() {}

  // One input. Returns "" when every check holds, else what failed.
  std::string run(const std::uint8_t* data, std::size_t size, Stats* stats = nullptr);
};
