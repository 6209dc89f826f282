/*
 * Runs integratePhysics and clampToWorld on hand-computed inputs in a 1200 by 700 world. A table
 * of StepCase rows feeds one parameterized test; separate tests cover time steps that must do
 * nothing, the rotational limits, and NaN or infinite input. Together the expected numbers fix the
 * order of a step: limit the acceleration, add it to the velocity, limit the speed, then move by
 * the new velocity and stop at the edges.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "units/PhysicsComponent.h"

namespace
{
constexpr float W = 1200.0f;
constexpr float H = 700.0f;
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

// Comparing the bits demands the identical float, without the few units of rounding that
// EXPECT_FLOAT_EQ lets through.
std::uint32_t bitsOf(float value)
{
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

PhysicsData physics(Vector2D vel, Vector2D acc)
{
  PhysicsData data = DEFAULT_PHYSICS_DATA;
  data.vel = vel;
  data.acc = acc;
  return data;
}

struct StepCase
{
  const char* name;
  PhysicsData physicsIn;
  PositionData positionIn;
  float dt;
  Vector2D vel;     // expected after the step
  Vector2D acc;     // expected after the step
  Vector2D pos;     // expected after the step
  // 0 means the facing is not checked, so a row cannot ask for exactly +0.0f, whose bits are also
  // 0.
  std::uint32_t facingBits;
};

PositionData at(float x, float y, float facing = 0.0f)
{
  PositionData p;
  p.pos = Vector2D(x, y);
  p.facing = facing;
  return p;
}

// Lets 440 and 442 through unscaled. Under the default limit, 400 as the (300, 400) row shows,
// both would be cut and neither would reach the speed limit.
PhysicsData withMaxAcc(PhysicsData data, float maxAcc)
{
  data.maxAcc = maxAcc;
  return data;
}

// Expected values worked out by hand in single precision. Facing bits:
// 0x3FC90FE0 = 1.570797 (zero or downward velocity), 0x35200000 = 1.570797 -
// float(pi/2) (velocity along +x), 0xBFC90FD6 (velocity up the screen).
const StepCase STEP_CASES[] = {
    {"speed exactly at the limit is kept and so is acc", withMaxAcc(physics({0, 0}, {440, 0}), 1000.0f),
     at(100, 100), 0.5f, {220, 0}, {440, 0}, {210, 100}, 0x35200000u},
    {"speed just above the limit is scaled back and acc reset", withMaxAcc(physics({0, 0}, {442, 0}), 1000.0f),
     at(100, 100), 0.5f, {220, 0}, {0, 0}, {210, 100}, 0x35200000u},
    {"acc longer than maxAcc is scaled to maxAcc first", physics({0, 0}, {300, 400}), at(100, 100), 0.1f,
     {24, 32}, {240, 320}, {102.4f, 103.2f}, 0},
    {"zero velocity faces 1.570797", physics({0, 0}, {0, 0}), at(50, 60, 2.0f), 0.25f, {0, 0}, {0, 0}, {50, 60},
     0x3FC90FE0u},
    {"moving down the screen faces 1.570797", physics({0, 100}, {0, 0}), at(50, 60), 0.5f, {0, 100}, {0, 0},
     {50, 110}, 0x3FC90FE0u},
    {"moving up the screen", physics({0, -100}, {0, 0}), at(50, 60), 0.5f, {0, -100}, {0, 0}, {50, 10},
     0xBFC90FD6u},
    {"right and bottom edges stop the unit", physics({100, 50}, {0, 0}), at(1190, 690), 0.5f, {100, 50},
     {0, 0}, {1200, 700}, 0},
    {"left and top edges stop the unit", physics({-100, -50}, {0, 0}), at(10, 10), 0.5f, {-100, -50}, {0, 0},
     {0, 0}, 0},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in StepCase's namespace.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class PhysicsStep : public ::testing::TestWithParam<StepCase>
{
};

TEST_P(PhysicsStep, FollowsTheClampsInOrder)
{
  const StepCase& c = GetParam();
  SCOPED_TRACE(c.name);
  PhysicsData data = c.physicsIn;
  PositionData position = c.positionIn;
  // In the second row 442 * 0.5 gives 221, over the speed limit of 220, so the velocity becomes
  // 220, the acceleration 0, and x moves 110 to 210. In the first row 440 * 0.5 is exactly 220 and
  // the acceleration survives.
  integratePhysics(data, position, c.dt, W, H);
  EXPECT_FLOAT_EQ(data.vel.x, c.vel.x);
  EXPECT_FLOAT_EQ(data.vel.y, c.vel.y);
  EXPECT_FLOAT_EQ(data.acc.x, c.acc.x);
  EXPECT_FLOAT_EQ(data.acc.y, c.acc.y);
  // An edge holds back only the position: 1190 + 100 * 0.5 would be 1240 and ends at 1200, while
  // the velocity stays 100.
  EXPECT_FLOAT_EQ(position.pos.x, c.pos.x);
  EXPECT_FLOAT_EQ(position.pos.y, c.pos.y);
  if (c.facingBits != 0)
  {
    EXPECT_EQ(bitsOf(position.facing), c.facingBits);
  }
  // The limits pass through unchanged.
  EXPECT_EQ(data.maxSpeed, c.physicsIn.maxSpeed);
  EXPECT_EQ(data.maxAcc, c.physicsIn.maxAcc);
}

INSTANTIATE_TEST_SUITE_P(Table, PhysicsStep, ::testing::ValuesIn(STEP_CASES),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                           // Test names cannot contain spaces, so the index is used here and
                           // SCOPED_TRACE supplies the row's sentence on failure.
                           return "Case" + std::to_string(info.index);
                         });

TEST(PhysicsStepTime, ZeroNegativeOrNaNStepChangesNothingNotEvenTheFacing)
{
  for (float dt : {0.0f, -0.5f, NaN})
  {
    PhysicsData data = physics({30, 40}, {100, 0});
    // 0.75 is not the heading of velocity (30, 40), so a step that still recomputed the facing
    // would show up.
    PositionData position = at(100, 200, 0.75f);
    integratePhysics(data, position, dt, W, H);
    EXPECT_EQ(data.vel, Vector2D(30, 40)) << dt;
    EXPECT_EQ(data.acc, Vector2D(100, 0)) << dt;
    EXPECT_EQ(position.pos, Vector2D(100, 200)) << dt;
    EXPECT_EQ(position.facing, 0.75f) << dt;
  }
}

TEST(PhysicsStepRotation, RotationalValuesAreClampedButNeverTurnTheUnit)
{
  PhysicsData data = physics({0, 0}, {0, 0});
  data.rotAcc = 100.0f; // clamped to maxRotAcc 25 first
  PositionData position = at(10, 10);
  integratePhysics(data, position, 0.05f, W, H);
  EXPECT_FLOAT_EQ(data.rotAcc, 25.0f);
  // 25 * 0.05 = 1.25 is under the limit, so the acceleration carries over into the next step.
  EXPECT_FLOAT_EQ(data.rotVel, 1.25f);

  integratePhysics(data, position, 0.1f, W, H); // 1.25 + 2.5 passes maxRotVel
  EXPECT_FLOAT_EQ(data.rotVel, 2.5f);
  EXPECT_EQ(data.rotAcc, 0.0f);
  EXPECT_EQ(bitsOf(position.facing), 0x3FC90FE0u);
}

// A NaN or infinite constant can reach the acceleration. The step must then
// neither move the unit to a NaN position nor leave a velocity that poisons
// every later step.
TEST(PhysicsStepNonFinite, NonFiniteAccelerationLeavesTheUnitInPlaceAtRest)
{
  const Vector2D badAccelerations[] = {{NaN, 0}, {0, NaN}, {INF, 0}, {-INF, INF}, {NaN, NaN}};
  for (const Vector2D& acc : badAccelerations)
  {
    PhysicsData data = physics({10, 0}, acc);
    PositionData position = at(300, 400);
    integratePhysics(data, position, 1.0f / 60.0f, W, H);
    EXPECT_EQ(position.pos, Vector2D(300, 400));
    // The earlier velocity of 10 is dropped as well, not just the bad acceleration.
    EXPECT_EQ(data.vel, Vector2D(0, 0));
    EXPECT_FALSE(std::isnan(position.facing));

    data.acc = Vector2D(60, 0); // a later good decision moves it normally
    integratePhysics(data, position, 0.5f, W, H);
    // 60 * 0.5 gives a speed of 30, and 30 * 0.5 moves the unit 15.
    EXPECT_FLOAT_EQ(position.pos.x, 315.0f);
  }
}

TEST(PhysicsStepNonFinite, ClampPinsNaNCoordinatesToZeroAndKeepsFiniteOnes)
{
  EXPECT_EQ(clampToWorld({NaN, NaN}, W, H), Vector2D(0, 0));
  // Infinities land on the edge of their own side; only NaN has no side and goes to 0.
  EXPECT_EQ(clampToWorld({INF, -INF}, W, H), Vector2D(1200, 0));
  EXPECT_EQ(clampToWorld({-10, 5000}, W, H), Vector2D(0, 700));
  EXPECT_EQ(clampToWorld({1200, 700}, W, H), Vector2D(1200, 700));
  EXPECT_EQ(clampToWorld({0.5f, 699.5f}, W, H), Vector2D(0.5f, 699.5f));
}
} // namespace
