/*
 * Pins the interest that a direction earns from nearby points: nearness times alignment, with the
 * best point counting alone and nothing below 0. A helper places concerns by their centre, another
 * passes them to the computation with a maximum distance and its square, and a table lists the
 * expected values. The last test covers the settings that supply that pair.
 */
#include <gtest/gtest.h>

#include <vector>

#include "world/Concern.h"
#include "steering/InterestContextBehavior.h"
#include "steering/SteeringSettings.h"

namespace
{
// A point of interest whose centre is at (cx, cy): a 32 x 32 concern.
Concern pointAt(float cx, float cy)
{
  Concern c;
  c.mPos = Vector2D(cx - 16.0f, cy - 16.0f);
  c.mSize = Vector2D(32, 32);
  c.mType = 1;
  return c;
}

// Takes the points by value because the list needs pointers to non-const concerns; they point into
// this copy and last until the return.
float interestOf(const Vector2D& p, const Vector2D& d, std::vector<Concern> points, float maxDistance = 400.0f)
{
  std::vector<Concern*> list;
  for (Concern& c : points)
    list.push_back(&c);
  return computeInterest(p, d, list, maxDistance, maxDistance * maxDistance);
}

struct InterestCase
{
  const char* name;
  Vector2D d;
  std::vector<Concern> points;
  float expected;
};

const Vector2D P(500, 300);

TEST(InterestFalloff, NearnessTimesAlignment)
{
  // Nearness is 1 up to 5 pixels, then falls evenly to 0 at 400: at 100 pixels it is 1 - 95 / 395,
  // about 0.76. A unit right on the centre gets 0 despite being nearest, as no direction leads
  // there.
  const InterestCase cases[] = {
      {"nothing placed", {1, 0}, {}, 0.0f},
      {"within 5 pixels straight ahead", {1, 0}, {pointAt(503, 300)}, 1.0f},
      {"exactly 5 pixels ahead", {1, 0}, {pointAt(505, 300)}, 1.0f},
      {"100 pixels ahead", {1, 0}, {pointAt(600, 300)}, 1.0f - 95.0f / 395.0f},
      {"at the maximum distance", {1, 0}, {pointAt(900, 300)}, 0.0f},
      {"beyond the maximum distance", {1, 0}, {pointAt(901, 300)}, 0.0f},
      {"behind the unit", {-1, 0}, {pointAt(600, 300)}, 0.0f},
      {"at a right angle", {0, 1}, {pointAt(600, 300)}, 0.0f},
      {"the unit on the centre", {1, 0}, {pointAt(500, 300)}, 0.0f},
      {"the best of two, not their sum", {1, 0}, {pointAt(700, 300), pointAt(600, 300)}, 1.0f - 95.0f / 395.0f},
      {"one behind does not cancel one ahead", {1, 0}, {pointAt(400, 300), pointAt(700, 300)},
       1.0f - 195.0f / 395.0f},
  };
  for (const InterestCase& c : cases)
    EXPECT_NEAR(interestOf(P, c.d, c.points), c.expected, 2e-6f) << c.name;
}

TEST(InterestFalloff, NeverNegativeAndNaNNeverWins)
{
  // A maximum distance of 5 makes the slope infinite; 0 leaves nothing in range.
  for (float maxDistance : {5.0f, 0.0f, -20.0f})
    EXPECT_EQ(interestOf(P, {1, 0}, {pointAt(600, 300)}, maxDistance), 0.0f) << maxDistance;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // With a NaN maximum each comparison against it is false, and the result must still be 0.
  EXPECT_EQ(interestOf(P, {1, 0}, {pointAt(600, 300)}, nan), 0.0f);
}

TEST(InterestFalloff, MaximumDistanceSetsItsSquare)
{
  SteeringSettings settings(nullptr, false);
  // Setting the distance must renew the square as well, 120 * 120 = 14400, since the computation
  // takes both.
  settings.setInterestRange(120.0f);
  EXPECT_EQ(settings.interestRange(), 120.0f);
  EXPECT_EQ(settings.interestRangeSquared(), 14400.0f);
}
} // namespace
