/*
 * Detects once which instruction sets the processor runs and keeps one process-wide override
 * beside that list. The level in use is the override if there is one, otherwise the last and so
 * widest entry. An override is stored only after it was found in the list.
 */
#include "parallel/SimdLevel.h"

#include <atomic>
#include <cstring>

namespace
{
std::vector<SimdLevel> detectLevels()
{
  std::vector<SimdLevel> levels{SimdLevel::SSE2};
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  // AVX-512 is asked for only where AVX2 is present, so the list has no gaps: avx512f without avx2
  // would give SSE2 alone.
  if (__builtin_cpu_supports("avx2"))
  {
    levels.push_back(SimdLevel::AVX2);
    if (__builtin_cpu_supports("avx512f"))
      levels.push_back(SimdLevel::AVX512);
  }
#endif
  return levels;
}

constexpr int NO_LEVEL = -1;

// The level set, or NO_LEVEL.
std::atomic<int>& setLevel()
{
  static std::atomic<int> level(NO_LEVEL);
  return level;
}

} // namespace

const char* simdLevelName(SimdLevel level)
{
  switch (level)
  {
  case SimdLevel::SSE2:
    return "sse2";
  case SimdLevel::AVX2:
    return "avx2";
  case SimdLevel::AVX512:
    return "avx512";
  }
  return "?";
}

bool parseSimdLevel(const char* name, SimdLevel& level)
{
  for (SimdLevel candidate : {SimdLevel::SSE2, SimdLevel::AVX2, SimdLevel::AVX512})
  {
    // A null name matches nothing, and level is written only on a match, so the caller's value
    // survives a failure.
    if (name != nullptr && std::strcmp(name, simdLevelName(candidate)) == 0)
    {
      level = candidate;
      return true;
    }
  }
  return false;
}

const std::vector<SimdLevel>& availableSimdLevels()
{
  static const std::vector<SimdLevel> levels = detectLevels();
  return levels;
}

SimdLevel widestSimdLevel() { return availableSimdLevels().back(); }

SimdLevel activeSimdLevel()
{
  const int level = setLevel().load(std::memory_order_relaxed);
  return level == NO_LEVEL ? widestSimdLevel() : static_cast<SimdLevel>(level);
}

bool isSimdLevelSet() { return setLevel().load(std::memory_order_relaxed) != NO_LEVEL; }

void clearSimdLevel() { setLevel().store(NO_LEVEL, std::memory_order_relaxed); }

bool setSimdLevel(SimdLevel level)
{
  for (SimdLevel available : availableSimdLevels())
  {
    if (available == level)
    {
      setLevel().store(static_cast<int>(level), std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}
