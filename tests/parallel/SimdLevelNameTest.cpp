#include <gtest/gtest.h>

#include <optional>

#include "parallel/SimdLevel.h"
#include "steering/LevelChoice.h"

// Each level's name reads back as that level; the names the tools accept are
// exactly these, so anything else (another case, a prefix, a level that does
// not exist, no text at all) is refused and leaves the level untouched.
TEST(SimdLevelName, NamesReadBackAndAnythingElseIsRefused)
{
  struct Known
  {
    SimdLevel level;
    const char* name;
  };
  for (const Known& known : {Known{SimdLevel::SSE2, "sse2"}, Known{SimdLevel::AVX2, "avx2"},
                             Known{SimdLevel::AVX512, "avx512"}})
  {
    EXPECT_STREQ(simdLevelName(known.level), known.name);
    SimdLevel parsed = known.level == SimdLevel::SSE2 ? SimdLevel::AVX512 : SimdLevel::SSE2;
    EXPECT_TRUE(parseSimdLevel(known.name, parsed)) << known.name;
    EXPECT_EQ(parsed, known.level) << known.name;
  }
  for (const char* bad : {"", "SSE2", "avx", "avx5", "avx512f", "avx2 ", " sse2", "sse4", "neon"})
  {
    SimdLevel parsed = SimdLevel::AVX2;
    EXPECT_FALSE(parseSimdLevel(bad, parsed)) << "'" << bad << "'";
    EXPECT_EQ(parsed, SimdLevel::AVX2) << "'" << bad << "'";
  }
  SimdLevel parsed = SimdLevel::AVX2;
  EXPECT_FALSE(parseSimdLevel(nullptr, parsed));
  EXPECT_EQ(parsed, SimdLevel::AVX2);
}

// The levels come narrowest first, SSE2 always among them; each one can be
// made the level in use, and a scope puts the previous state back.
TEST(SimdLevelName, EveryAvailableLevelCanBeSetForAScope)
{
  const std::vector<SimdLevel>& levels = availableSimdLevels();
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.front(), SimdLevel::SSE2);
  EXPECT_EQ(widestSimdLevel(), levels.back());
  for (std::size_t i = 1; i < levels.size(); ++i)
    EXPECT_LT(static_cast<int>(levels[i - 1]), static_cast<int>(levels[i]));
  // From no level set (the step picks by the work) and from a level set,
  // a scope leaves things as it found them.
  ASSERT_FALSE(isSimdLevelSet());
  for (const std::optional<SimdLevel>& outer : {std::optional<SimdLevel>(), std::optional<SimdLevel>(SimdLevel::SSE2)})
  {
    std::optional<ScopedSimdLevel> outerScope;
    if (outer)
      outerScope.emplace(*outer);
    const SimdLevel before = activeSimdLevel();
    for (SimdLevel level : levels)
    {
      {
        ScopedSimdLevel scoped(level);
        EXPECT_TRUE(scoped.isSet()) << simdLevelName(level);
        EXPECT_TRUE(isSimdLevelSet());
        EXPECT_EQ(activeSimdLevel(), level) << simdLevelName(level);
        EXPECT_EQ(stepLevelFor(8), level) << simdLevelName(level);
      }
      EXPECT_EQ(isSimdLevelSet(), outer.has_value()) << simdLevelName(level);
      EXPECT_EQ(activeSimdLevel(), before) << simdLevelName(level);
    }
  }
}
