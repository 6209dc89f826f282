#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "world/WorldRandom.h"

namespace
{
// The world's sequence is the C library's rand() as a fresh process draws it:
// a recording of a session made before the world kept its own sequence
// replays its random erases only if every number is the same.
TEST(WorldRandom, DrawsWhatTheLibraryDrawsAfterTheSameSeed)
{
  struct Case
  {
    std::uint32_t seed;
    int draws;
  };
  const Case cases[] = {{1, 1000000}, {0, 1000}, {2, 1000}, {12345, 1000}, {0x7FFFFFFFu, 1000}, {0xFFFFFFFFu, 1000}};
  for (const Case& c : cases)
  {
    std::srand(c.seed);
    WorldRandom random(c.seed);
    int first = -1;
    for (int i = 0; i < c.draws; ++i)
    {
      const int expected = std::rand();
      const int drawn = random.next();
      if (drawn != expected)
      {
        first = i;
        break;
      }
    }
    EXPECT_EQ(first, -1) << "seed " << c.seed << ": the sequences part at draw " << first;
    EXPECT_EQ(random.draws(), static_cast<std::uint64_t>(c.draws)) << c.seed;
  }
}

// A copy goes on from where the original stands, and the original is not
// moved by the copy's draws: a capture of a world is a copy of its sequence.
TEST(WorldRandom, ACopyIsThePlaceInTheSequence)
{
  WorldRandom original;
  for (int i = 0; i < 77; ++i)
    original.next();
  WorldRandom copy = original;
  EXPECT_TRUE(copy == original);
  const int a = original.next();
  const int b = copy.next();
  EXPECT_EQ(a, b);
  copy.next();
  EXPECT_FALSE(copy == original);
  original.reseed(1);
  EXPECT_EQ(original.draws(), 0u);
  EXPECT_TRUE(original == WorldRandom());
}
} // namespace
