#pragma once

// Which steering step a frame runs: the straightforward one that asks every
// behaviour about every direction and every concern (the reference), or the
// batched, threaded one. Both give the same bits.
enum class SteeringPath
{
  OPTIMIZED,
  REFERENCE
};
