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
