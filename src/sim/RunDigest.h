#pragma once

#include <cstdint>
#include <cstring>

#include "steering/LineSink.h"
#include "units/Component.h"

// A 64-bit FNV-1a digest of floats, by their bits: equal digests mean (short
// of a collision) the same values in the same order, NaN payloads and the
// sign of zero included. For comparing runs bit for bit.
class Fnv1aDigest
{
public:
  void add(std::uint32_t word)
  {
    for (int shift = 0; shift < 32; shift += 8)
      mValue = (mValue ^ ((word >> shift) & 0xFFu)) * 1099511628211ull;
  }
  void add(float value)
  {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    add(bits);
  }
  void add(const Vector2D& v)
  {
    add(v.x);
    add(v.y);
  }
  // Every field of the records.
  void add(const PositionData& p)
  {
    add(p.pos);
    add(p.facing);
  }
  void add(const PhysicsData& d)
  {
    add(d.vel);
    add(d.acc);
    for (float value : {d.rotVel, d.rotAcc, d.maxSpeed, d.maxAcc, d.maxRotVel, d.maxRotAcc})
      add(value);
  }
  void add(const DebugLine& line)
  {
    add(line.from);
    add(line.to);
    for (float value : {line.r, line.g, line.b, line.a, line.thickness})
      add(value);
  }

  std::uint64_t value() const { return mValue; }

private:
  std::uint64_t mValue = 14695981039346656037ull;
};
static_assert(sizeof(PhysicsData) == 10 * sizeof(float) && sizeof(PositionData) == 3 * sizeof(float),
              "Fnv1aDigest::add must name every field of the records");
