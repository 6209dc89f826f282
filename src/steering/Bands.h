#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Items (obstacles, points of interest) sorted by y, with a table that finds
// the run of them whose y may lie within a distance of a given height: a
// unit then scans only the items in its band instead of all of them. The
// run always holds every item whose y lies within reach of the height (the
// table is monotone in y, so no rounding can leave one out); it may hold a
// few more, which the exact tests then drop. Items whose y is not finite are
// left out: they can never be within a finite distance.
class Bands
{
public:
  static constexpr std::size_t BUCKETS = 64;

  // Sorts the items whose y is finite by y (ties in list order) and builds
  // the table. order receives the list index of each sorted item.
  void build(const float* y, std::size_t count, std::vector<std::uint32_t>& order);

  // [first, last): the sorted items whose y may lie within reach of height.
  void find(float height, float reach, std::size_t& first, std::size_t& last) const
  {
    if (mSorted == 0)
    {
      first = last = 0;
      return;
    }
    first = mStart[bucketOf(height - reach)];
    last = mStart[bucketOf(height + reach) + 1];
  }

  std::size_t size() const { return mSorted; }

private:
  std::size_t bucketOf(float y) const
  {
    // Monotone in y: a subtraction and a multiplication by a positive
    // number never reverse an order, and the clamps keep it.
    const float at = (y - mLowest) * mScale;
    if (!(at > 0.0f))
      return 0;
    if (at >= static_cast<float>(BUCKETS - 1))
      return BUCKETS - 1;
    return static_cast<std::size_t>(at);
  }

  float mLowest = 0.0f;
  float mScale = 0.0f; // buckets per pixel
  std::size_t mSorted = 0;
  // mStart[b]: the first sorted item in bucket b or above; BUCKETS + 1
  // entries.
  std::vector<std::uint32_t> mStart;
};
