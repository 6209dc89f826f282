#pragma once

#include <cstdint>

// A world's own random sequence: the C library's rand() as a fresh process
// draws it (the additive feedback generator with 31 words of state, seeded
// with 1), kept in the world so that two worlds never draw from each other's
// sequence. A plain record: copying it copies the place in the sequence.
class WorldRandom
{
public:
  // The sequence rand() gives after srand(seed); seed 0 counts as 1.
  explicit WorldRandom(std::uint32_t seed = 1) { reseed(seed); }

  void reseed(std::uint32_t seed);
  // The next number, 0 .. 2^31 - 1.
  int next();
  // Numbers drawn since the last reseed.
  std::uint64_t draws() const { return mDraws; }

  bool operator==(const WorldRandom& other) const;

private:
  static constexpr unsigned int DEGREE = 31;
  static constexpr unsigned int SEPARATION = 3;
  std::uint32_t mState[DEGREE];
  unsigned int mFront = SEPARATION;
  unsigned int mRear = 0;
  std::uint64_t mDraws = 0;
};
