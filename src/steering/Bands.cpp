#include "steering/Bands.h"

#include <algorithm>
#include <cmath>

void Bands::build(const float* y, std::size_t count, std::vector<std::uint32_t>& order)
{
  order.clear();
  for (std::size_t i = 0; i < count; ++i)
    if (std::isfinite(y[i]))
      order.push_back(static_cast<std::uint32_t>(i));
  // In place (a stable sort would allocate every frame); ties in list order.
  std::sort(order.begin(), order.end(),
            [y](std::uint32_t a, std::uint32_t b) { return y[a] < y[b] || (y[a] == y[b] && a < b); });
  mSorted = order.size();
  mStart.assign(BUCKETS + 1, static_cast<std::uint32_t>(mSorted));
  if (mSorted == 0)
    return;
  mLowest = y[order.front()];
  const float span = y[order.back()] - mLowest;
  // A span that overflows, or none at all, puts everything in bucket 0.
  mScale = span > 0.0f && std::isfinite(span) ? static_cast<float>(BUCKETS) / span : 0.0f;
  std::size_t item = 0;
  for (std::size_t bucket = 0; bucket <= BUCKETS; ++bucket)
  {
    while (item < mSorted && bucketOf(y[order[item]]) < bucket)
      ++item;
    mStart[bucket] = static_cast<std::uint32_t>(item);
  }
}

std::size_t Bands::bucketOf(float y) const
{
  // Monotone in y: a subtraction and a multiplication by a positive number
  // never reverse an order, and the clamps keep it.
  const float at = (y - mLowest) * mScale;
  if (!(at > 0.0f))
    return 0;
  if (at >= static_cast<float>(BUCKETS - 1))
    return BUCKETS - 1;
  return static_cast<std::size_t>(at);
}

void Bands::find(float height, float reach, std::size_t& first, std::size_t& last) const
{
  if (mSorted == 0)
  {
    first = last = 0;
    return;
  }
  first = mStart[bucketOf(height - reach)];
  last = mStart[bucketOf(height + reach) + 1];
}
