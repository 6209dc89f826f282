/*
 * Checks obstacle steering from a single ray up to the behaviour's score. Each row of a table runs
 * as its own test of rayHitsObstacle. findNearestObstacleOnRay is then checked for the distance it
 * writes back and for which obstacle wins a tie. The last tests cover the falloff from 1 to 0 over
 * that distance, and a behaviour built on a null pointer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "steering/BaseSimpleContextBehavior.h"
#include "world/Concern.h"
#include "steering/ObstacleContextBehavior.h"

namespace
{
Concern obstacle(float x, float y, float w, float h)
{
  Concern c;
  c.mPos = Vector2D(x, y);
  c.mSize = Vector2D(w, h);
  c.mType = 0;
  return c;
}

const float DIAG = 0.7071068f;

struct RayCase
{
  const char* name;
  Vector2D p;
  Vector2D d;
  Concern o;
  bool hit;
};

// The obstacle at (150, 80) spans x 150 to 190 and y 80 to 120. The last ray reaches x = 150 at y
// = 90, between top and bottom, so it hits. The ray from (200, 50) crosses the wide obstacle's top
// at x = 230 and bottom at x = 270, never a side, so it counts as a miss.
const RayCase RAY_CASES[] = {
    {"right side ahead", {100, 100}, {1, 0}, obstacle(150, 80, 40, 40), true},
    {"vertical down towards the top edge", {160, 50}, {0, 1}, obstacle(150, 80, 40, 40), true},
    {"vertical up from below the corner", {160, 130}, {0, -1}, obstacle(150, 80, 40, 40), true},
    {"vertical heading away from the top edge", {160, 50}, {0, -1}, obstacle(150, 80, 40, 40), false},
    {"vertical on the left edge is outside", {150, 50}, {0, 1}, obstacle(150, 80, 40, 40), false},
    {"vertical beside the obstacle", {200, 50}, {0, 1}, obstacle(150, 80, 40, 40), false},
    {"diagonal through top and bottom only", {200, 50}, {DIAG, DIAG}, obstacle(0, 100, 400, 40), false},
    {"leftwards through the right side", {250, 100}, {-1, 0}, obstacle(150, 80, 40, 40), true},
    {"obstacle behind the ray", {200, 100}, {1, 0}, obstacle(150, 80, 40, 40), false},
    {"ray along the top edge line", {100, 80}, {1, 0}, obstacle(150, 80, 40, 40), false},
    {"diagonal into the left side", {100, 40}, {DIAG, DIAG}, obstacle(150, 80, 40, 40), true},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in RayCase's namespace.
void PrintTo(const RayCase& c, std::ostream* os) { *os << c.name; }

class ObstacleRay : public ::testing::TestWithParam<RayCase>
{
};

TEST_P(ObstacleRay, HitsOnlyThroughTheSidesOrTowardsTheTopEdge)
{
  const RayCase& c = GetParam();
  EXPECT_EQ(rayHitsObstacle(c.p, c.d, c.o), c.hit) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, ObstacleRay, ::testing::ValuesIn(RAY_CASES));

TEST(ObstacleRayNearest, DistanceIsToTheCornerAndNoHitKeepsTheLargestFloat)
{
  Concern o = obstacle(150, 80, 40, 40);
  std::vector<Concern*> list{&o};
  float closest = 0.0f;
  EXPECT_EQ(findNearestObstacleOnRay({100, 100}, {1, 0}, list, closest), &o);
  EXPECT_FLOAT_EQ(closest, std::sqrt(50.0f * 50.0f + 20.0f * 20.0f));

  // closest still holds the first call's distance, so a miss has to overwrite it.
  EXPECT_EQ(findNearestObstacleOnRay({100, 100}, {-1, 0}, list, closest), nullptr);
  EXPECT_EQ(closest, std::numeric_limits<float>::max());
}

TEST(ObstacleRayNearest, EqualDistanceKeepsTheEarlierObstacle)
{
  // Same corner, so the same distance; both are hit.
  Concern small = obstacle(150, 80, 40, 40);
  Concern large = obstacle(150, 80, 80, 80);
  Concern farther = obstacle(300, 80, 40, 40);
  float closest = 0.0f;
  std::vector<Concern*> a{&farther, &small, &large};
  EXPECT_EQ(findNearestObstacleOnRay({100, 100}, {1, 0}, a, closest), &small);
  // Swapping the order shows that list position, not size, settles the tie.
  std::vector<Concern*> b{&large, &small};
  EXPECT_EQ(findNearestObstacleOnRay({100, 100}, {1, 0}, b, closest), &large);
}

TEST(ObstacleFalloff, FallsFromOneAtTheUnitToZeroAtTheMaximum)
{
  EXPECT_EQ(ObstacleContextBehavior::obstacleFalloff(0.0f, 100.0f), 1.0f);
  EXPECT_EQ(ObstacleContextBehavior::obstacleFalloff(25.0f, 100.0f), 0.5f);
  EXPECT_EQ(ObstacleContextBehavior::obstacleFalloff(100.0f, 100.0f), 0.0f);
  // 2900 is 50 * 50 + 20 * 20, the squared corner distance from the nearest-obstacle test. The
  // expected values fit 1 - sqrt(distance / maximum): sqrt(0.5385) is about 0.734, leaving 0.266.
  EXPECT_NEAR(ObstacleContextBehavior::obstacleFalloff(std::sqrt(2900.0f), 100.0f), 0.266, 0.0005);
}

TEST(ObstacleBehavior, WithoutAConcernStoreEveryDirectionIsSafe)
{
  ObstacleContextBehavior behavior(nullptr, 100.0f);
  EXPECT_EQ(behavior.evaluate({10, 10}, {1, 0}), 0.0f);
}
} // namespace
