#include "world/WorldRandom.h"

#include <cstring>

void WorldRandom::reseed(std::uint32_t seed)
{
  // The state's words from the Park-Miller generator (16807 * x mod 2^31 - 1,
  // by Schrage's method so that nothing overflows), then 310 draws thrown
  // away so that the words mix.
  std::int32_t word = seed == 0 ? 1 : static_cast<std::int32_t>(seed);
  mState[0] = static_cast<std::uint32_t>(word);
  for (unsigned int i = 1; i < DEGREE; ++i)
  {
    const std::int64_t hi = word / 127773;
    const std::int64_t lo = word % 127773;
    std::int64_t next = 16807 * lo - 2836 * hi;
    if (next < 0)
      next += 2147483647;
    word = static_cast<std::int32_t>(next);
    mState[i] = static_cast<std::uint32_t>(word);
  }
  mFront = SEPARATION;
  mRear = 0;
  for (unsigned int i = 0; i < 10 * DEGREE; ++i)
    next();
  mDraws = 0;
}

int WorldRandom::next()
{
  mState[mFront] += mState[mRear];
  const std::uint32_t result = mState[mFront] >> 1;
  mFront = mFront + 1 == DEGREE ? 0 : mFront + 1;
  mRear = mRear + 1 == DEGREE ? 0 : mRear + 1;
  ++mDraws;
  return static_cast<int>(result);
}

bool WorldRandom::operator==(const WorldRandom& other) const
{
  return std::memcmp(mState, other.mState, sizeof(mState)) == 0 && mFront == other.mFront &&
         mRear == other.mRear && mDraws == other.mDraws;
}
