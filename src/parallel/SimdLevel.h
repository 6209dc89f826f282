#pragma once

#include <vector>

// The instruction sets the steering kernels are built for. The program is
// one portable binary: each kernel exists once per level, and the level in
// use is chosen at start-up from what the processor can run. Every level
// gives the same bits (the same single-precision operations in the same
// order, no fused multiply-add); only the number of lanes differs.
enum class SimdLevel
{
  SSE2,   // 4 lanes; every x86-64 processor has it
  AVX2,   // 8 lanes
  AVX512, // 16 lanes (AVX-512F)
};

// "sse2", "avx2", "avx512".
const char* simdLevelName(SimdLevel level);
// Parses a name as simdLevelName gives it; false for any other text.
bool parseSimdLevel(const char* name, SimdLevel& level);

// The levels this processor can run, narrowest first (always SSE2 first).
const std::vector<SimdLevel>& availableSimdLevels();
// The widest of them.
SimdLevel widestSimdLevel();

// The level set by setSimdLevel, or the widest available while none is set.
SimdLevel activeSimdLevel();
// Whether a level has been set (the kernels then use exactly that one).
bool isSimdLevelSet();
// Makes level the one in use (the tests and the benchmarks compare levels);
// false, changing nothing, when the processor cannot run it. Not to be
// called while a step runs.
bool setSimdLevel(SimdLevel level);
// Back to choosing the level by speed (see steering/LevelChoice.h).
void clearSimdLevel();

// Sets a level for a scope and restores the previous state at its end.
class ScopedSimdLevel
{
public:
  explicit ScopedSimdLevel(SimdLevel level)
      : mPrevious(activeSimdLevel()), mWasSet(isSimdLevelSet()), mSet(setSimdLevel(level))
  {
  }
  ~ScopedSimdLevel()
  {
    if (mWasSet)
      setSimdLevel(mPrevious);
    else
      clearSimdLevel();
  }
  ScopedSimdLevel(const ScopedSimdLevel&) = delete;
  ScopedSimdLevel& operator=(const ScopedSimdLevel&) = delete;
  // False when the processor cannot run the level asked for.
  bool isSet() const { return mSet; }

private:
  SimdLevel mPrevious;
  bool mWasSet;
  bool mSet;
};
