#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/Game.h"
#include "parallel/SimdLevel.h"
#include "steering/BaseSimpleContextBehavior.h"
#include "steering/DecisionCapture.h"
#include "steering/DirectionSet.h"
#include "steering/InterestContextBehavior.h"
#include "steering/ObstacleContextBehavior.h"
#include "steering/SteeringContext.h"
#include "steering/SteeringStep.h"
#include "units/PhysicsComponent.h"
#include "units/PositionComponent.h"
#include "units/UnitsFixture.h"
#include "world/Concern.h"

namespace
{
std::uint32_t bitsOf(float value)
{
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

::testing::AssertionResult sameBits(const Vector2D& a, const Vector2D& b)
{
  if (bitsOf(a.x) == bitsOf(b.x) && bitsOf(a.y) == bitsOf(b.y))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ") vs (" << b.x << ", " << b.y << ")";
}

// The reference decision's two behaviours over explicit lists, made of the
// functions ObstacleContextBehavior and InterestContextBehavior evaluate
// with (they take their lists from a game, which this test has none of).
class ObstacleReference : public IContextBehavior
{
public:
  ObstacleReference(const std::vector<Concern*>& obstacles, float range, float falloffDistance)
      : mObstacles(obstacles), mRange(range), mFalloffDistance(falloffDistance)
  {
  }
  float evaluate(Vector2D position, Vector2D direction) const override
  {
    float closest = 0.0f;
    findNearestObstacleOnRay(position, direction, mObstacles, closest);
    return closest < mRange ? ObstacleContextBehavior::obstacleFalloff(closest, mFalloffDistance) : 0.0f;
  }

private:
  const std::vector<Concern*>& mObstacles;
  float mRange;
  float mFalloffDistance;
};

class InterestReference : public IContextBehavior
{
public:
  InterestReference(const std::vector<Concern*>& interests, float range) : mInterests(interests), mRange(range) {}
  float evaluate(Vector2D position, Vector2D direction) const override
  {
    return computeInterest(position, direction, mInterests, mRange, mRange * mRange);
  }

private:
  const std::vector<Concern*>& mInterests;
  float mRange;
};

// A world with no game at all: units from UnitsFixture, concerns as plain
// records, and a context written out by hand, whose direction set (24 slots)
// and ranges differ from the shared ones the units were built with, so that
// a step reading any process-wide input would decide differently.
class SteeringContextTest : public UnitsFixture
{
protected:
  static constexpr unsigned int SLOTS = 24;
  static constexpr float OBSTACLE_RANGE = 150.0f;
  static constexpr float FALLOFF_DISTANCE = 170.0f;
  static constexpr float INTEREST_RANGE = 380.0f;
  static constexpr float TOLERANCE = 0.1f;

  void SetUp() override
  {
    ASSERT_EQ(gGame, nullptr);
    for (unsigned int i = 0; i < SLOTS; ++i)
      mDirections.push_back(Vector2D::fromAngle(directionAngle(i, SLOTS)));
    // Obstacles in a loose lattice with two of them at the same corner
    // distance from some units; points of interest on both sides.
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 4; ++j)
        addConcern(mObstacleRecords, Vector2D(400.0f + 60.0f * i, 200.0f + 70.0f * j), Vector2D(32, 32));
    for (const Vector2D& at : {Vector2D(900, 300), Vector2D(150, 450), Vector2D(620, 80), Vector2D(500, 330)})
      addConcern(mInterestRecords, at, Vector2D(24, 24));
    for (Concern& c : mObstacleRecords)
      mObstacles.push_back(&c);
    for (Concern& c : mInterestRecords)
      mInterests.push_back(&c);

    for (int k = 0; k < 90; ++k)
    {
      Unit* unit = spawn(330.0f + 37.0f * static_cast<float>(k % 15), 150.0f + 41.0f * static_cast<float>(k / 15));
      ASSERT_NE(unit, nullptr);
      PhysicsComponent* physics = mComponents.getPhysicsComponent(unit->getPhysicsComponentID());
      ASSERT_NE(physics, nullptr);
      PhysicsData data = physics->getData();
      data.vel = Vector2D(static_cast<float>(k % 7) * 13.0f - 40.0f, static_cast<float>(k % 5) * 17.0f - 30.0f);
      physics->setData(data);
      mUnitList.push_back(unit);
    }

    mContext.obstacleBehavior = mSettings.existingObstacle();
    mContext.interestBehavior = mSettings.existingInterest();
    ASSERT_NE(mContext.obstacleBehavior, nullptr);
    ASSERT_NE(mContext.interestBehavior, nullptr);
    mContext.obstacles = &mObstacles;
    mContext.obstacleRange = OBSTACLE_RANGE;
    mContext.obstacleColor = Color(200, 10, 10, 1.0f);
    mContext.falloffDistance = SteeringConstant::fixed(FALLOFF_DISTANCE);
    mContext.interests = &mInterests;
    mContext.interestRange = INTEREST_RANGE;
    mContext.interestRangeSquared = INTEREST_RANGE * INTEREST_RANGE;
    mContext.dangerTolerance = SteeringConstant::fixed(TOLERANCE);
    mContext.directions = mDirections.data();
    mContext.count = SLOTS;
    ASSERT_NE(mSettings.directions().count(), SLOTS);
  }

  static void addConcern(std::vector<Concern>& records, const Vector2D& at, const Vector2D& size)
  {
    Concern c;
    c.mPos = at;
    c.mSize = size;
    records.push_back(c);
  }

  // The reference decision for unit, from its position and physics records
  // as they are now.
  Vector2D expectedAcceleration(const Unit& unit, ContextMaps& maps) const
  {
    const ObstacleReference obstacle(mObstacles, OBSTACLE_RANGE, FALLOFF_DISTANCE);
    const InterestReference interest(mInterests, INTEREST_RANGE);
    std::vector<IContextBehavior*> danger{const_cast<ObstacleReference*>(&obstacle)};
    std::vector<IContextBehavior*> interests{const_cast<InterestReference*>(&interest)};
    const PositionComponent* position = mComponents.getPositionComponent(unit.getPositionComponentID());
    const PhysicsComponent* physics = mComponents.getPhysicsComponent(unit.getPhysicsComponentID());
    return computeSteeringAcceleration(position->getPosition(), physics->getData(), danger, interests, TOLERANCE,
                                       mDirections.data(), SLOTS, maps);
  }

  std::vector<Vector2D> mDirections;
  std::vector<Concern> mObstacleRecords;
  std::vector<Concern> mInterestRecords;
  std::vector<Concern*> mObstacles;
  std::vector<Concern*> mInterests;
  std::vector<Unit*> mUnitList;
  SteeringContext mContext;
};

// The batched step on the hand-written context decides, at every
// instruction-set level and loop layout the context names, with lines and
// without, on one thread and split over two, exactly as the reference
// decision over the context's own inputs. A step of dt 0 moves nothing, so
// each unit's physics record keeps the acceleration decided for it.
TEST_F(SteeringContextTest, StepOnAHandWrittenContextDecidesAsTheReference)
{
  std::vector<Vector2D> expected;
  std::size_t expectedLines = 0;
  ContextMaps maps;
  for (const Unit* unit : mUnitList)
  {
    expected.push_back(expectedAcceleration(*unit, maps));
    // One obstacle line per slot (hit or miss), one interest line per slot
    // not masked.
    expectedLines += SLOTS;
    for (unsigned int i = 0; i < SLOTS; ++i)
      expectedLines += maps.danger[i] > TOLERANCE ? 0u : 1u;
  }
  const Unit* inspected = mUnitList[47];
  ContextMaps inspectedMaps;
  const Vector2D inspectedAcc = expectedAcceleration(*inspected, inspectedMaps);

  for (SimdLevel level : availableSimdLevels())
    for (KernelLayout layout : {KernelLayout::AUTO, KernelLayout::DIRECTIONS_IN_LANES, KernelLayout::ITEMS_IN_LANES})
      for (unsigned int threads : {1u, 2u})
        for (bool drawLines : {false, true})
        {
          SCOPED_TRACE(std::string(simdLevelName(level)) + ", layout " + std::to_string(static_cast<int>(layout)) +
                       ", " + std::to_string(threads) + " thread(s)" + (drawLines ? ", lines" : ""));
          for (const Unit* unit : mUnitList)
          {
            PhysicsComponent* physics = mComponents.getPhysicsComponent(unit->getPhysicsComponentID());
            PhysicsData data = physics->getData();
            data.acc = Vector2D(12345.0f, -6789.0f);
            physics->setData(data);
          }
          RecordingLineSink lines;
          DecisionCapture capture;
          capture.select(inspected->getID());
          SteeringContext context = mContext;
          context.level = level;
          context.layout = layout;
          context.lines = drawLines ? &lines : nullptr;
          context.capture = &capture;

          SteeringStep step(threads);
          step.setMinimumSplitWork(1);
          step.step(mComponents, mUnits, 0.0f, context);

          EXPECT_EQ(step.getBatchedDecisions(), mUnitList.size());
          EXPECT_EQ(step.getChunks(), threads);
          for (std::size_t k = 0; k < mUnitList.size(); ++k)
          {
            const PhysicsComponent* physics = mComponents.getPhysicsComponent(mUnitList[k]->getPhysicsComponentID());
            EXPECT_TRUE(sameBits(physics->getData().acc, expected[k])) << "unit " << k;
          }
          EXPECT_EQ(lines.getLines().size(), drawLines ? expectedLines : 0u);
          ASSERT_TRUE(capture.valid);
          EXPECT_TRUE(sameBits(capture.acceleration, inspectedAcc));
          EXPECT_EQ(capture.tolerance, TOLERANCE);
          ASSERT_EQ(capture.count, SLOTS);
          for (unsigned int i = 0; i < SLOTS; ++i)
          {
            EXPECT_EQ(bitsOf(capture.danger[i]), bitsOf(inspectedMaps.danger[i])) << "slot " << i;
            EXPECT_EQ(bitsOf(capture.interest[i]), bitsOf(inspectedMaps.interest[i])) << "slot " << i;
          }
        }
}

// A unit takes the decision of the unit before it only when both read the
// same inputs. Each pair here stands at one point and differs in one input
// that the blend reads (a velocity component, the acceleration limit).
// Every unit must get the reference decision, and the pairs' own decisions
// differ.
TEST_F(SteeringContextTest, UnitsAtOnePointWithOtherMotionDecideForThemselves)
{
  struct Case
  {
    const char* what;
    std::size_t second; // in mUnitList; the first is the one before
    void (*change)(PhysicsData& data);
  };
  const Case cases[] = {
      {"velocity x", 11, [](PhysicsData& d) { d.vel.x += 25.0f; }},
      {"velocity y", 41, [](PhysicsData& d) { d.vel.y -= 35.0f; }},
      {"acceleration limit", 21, [](PhysicsData& d) { d.maxAcc *= 0.5f; }},
  };
  for (const Case& c : cases)
  {
    const Unit& first = *mUnitList[c.second - 1];
    const Unit& second = *mUnitList[c.second];
    PositionComponent* position = mComponents.getPositionComponent(second.getPositionComponentID());
    PositionData at = position->getData();
    at.pos = mComponents.getPositionComponent(first.getPositionComponentID())->getPosition();
    position->setData(at);
    PhysicsData data = mComponents.getPhysicsComponent(first.getPhysicsComponentID())->getData();
    c.change(data);
    mComponents.getPhysicsComponent(second.getPhysicsComponentID())->setData(data);
  }
  std::vector<Vector2D> expected;
  ContextMaps maps;
  for (const Unit* unit : mUnitList)
    expected.push_back(expectedAcceleration(*unit, maps));
  for (const Case& c : cases)
    EXPECT_FALSE(sameBits(expected[c.second - 1], expected[c.second])) << c.what << ": the pair decides alike";

  for (unsigned int threads : {1u, 2u})
  {
    SCOPED_TRACE(std::to_string(threads) + " thread(s)");
    SteeringStep step(threads);
    step.setMinimumSplitWork(1);
    step.step(mComponents, mUnits, 0.0f, mContext);
    EXPECT_EQ(step.getBatchedDecisions(), mUnitList.size());
    for (std::size_t k = 0; k < mUnitList.size(); ++k)
    {
      const PhysicsComponent* physics = mComponents.getPhysicsComponent(mUnitList[k]->getPhysicsComponentID());
      EXPECT_TRUE(sameBits(physics->getData().acc, expected[k])) << "unit " << k;
    }
  }
}

// The batched step scans only the concerns in a unit's band of heights.
// Far from the origin (a million pixels, where a float steps by 1/8 px), an
// obstacle and a point of interest just inside the range, each on the far
// side of a bucket edge of the bands, above and below the unit: the step
// must see each as the reference does (up there the band's allowance for
// rounding is some 15 px, and it must widen the band, never narrow it). The
// bands' buckets are 32 px wide (two far-off concerns span 2048 px), with an
// edge at Y; each concern lies a quarter pixel across it from the unit.
TEST_F(SteeringContextTest, AFarUnitSeesWhatIsJustInRangeAcrossABucketEdge)
{
  constexpr float X = 1.0e6f;
  constexpr float Y = 1.5e6f; // a bucket edge: 32 * 32 px above the lowest concern
  mObstacleRecords.clear();
  mInterestRecords.clear();
  const Vector2D interestSize(24, 24);
  for (float y : {Y - 1024.0f, Y + 1024.0f}) // out of everyone's reach; they set the buckets
  {
    addConcern(mObstacleRecords, Vector2D(X + 20000.0f, y), Vector2D(32, 32));
    addConcern(mInterestRecords, Vector2D(X + 20000.0f, y) - interestSize / 2.0f, interestSize);
  }
  // Corners just above and just below the edge; a unit 38 or 39 px to the
  // left of one sees its side down a ray 15 degrees off the vertical.
  addConcern(mObstacleRecords, Vector2D(X, Y - 0.25f), Vector2D(32, 32));
  addConcern(mObstacleRecords, Vector2D(X + 2000.0f, Y + 0.25f), Vector2D(32, 32));
  // Centres just above and just below the edge.
  addConcern(mInterestRecords, Vector2D(X + 4000.0f, Y - 0.25f) - interestSize / 2.0f, interestSize);
  addConcern(mInterestRecords, Vector2D(X + 6000.0f, Y + 0.25f) - interestSize / 2.0f, interestSize);
  mObstacles.clear();
  mInterests.clear();
  for (Concern& c : mObstacleRecords)
    mObstacles.push_back(&c);
  for (Concern& c : mInterestRecords)
    mInterests.push_back(&c);

  struct Case
  {
    const char* what;
    Vector2D at;
    bool obstacle; // what the unit must see: an obstacle, else a point of interest
  };
  // Corner distances 149.41 and 149.43 of 150; centre distances 379.5 of 380.
  const Case cases[] = {
      {"an obstacle above, in the bucket below the edge", Vector2D(X - 38.0f, Y - 0.25f + 144.5f), true},
      {"an obstacle below, in the bucket above the edge", Vector2D(X + 2000.0f - 39.0f, Y + 0.25f - 144.25f), true},
      {"a point above, in the bucket below the edge", Vector2D(X + 4000.0f, Y - 0.25f + 379.5f), false},
      {"a point below, in the bucket above the edge", Vector2D(X + 6000.0f, Y + 0.25f - 379.5f), false},
  };
  const Unit* unit = mUnitList[47];
  PositionComponent* position = mComponents.getPositionComponent(unit->getPositionComponentID());
  for (const Case& c : cases)
  {
    PositionData at = position->getData();
    at.pos = c.at;
    position->setData(at);
    ContextMaps maps;
    const Vector2D expected = expectedAcceleration(*unit, maps);
    float most = 0.0f;
    for (unsigned int i = 0; i < SLOTS; ++i)
      most = std::max(most, c.obstacle ? maps.danger[i] : maps.interest[i]);
    ASSERT_GT(most, 0.0f) << c.what << ": the reference does not see it";

    for (SimdLevel level : availableSimdLevels())
      for (KernelLayout layout : {KernelLayout::DIRECTIONS_IN_LANES, KernelLayout::ITEMS_IN_LANES})
      {
        SCOPED_TRACE(std::string(c.what) + ", " + simdLevelName(level) + ", layout " +
                     std::to_string(static_cast<int>(layout)));
        DecisionCapture capture;
        capture.select(unit->getID());
        SteeringContext context = mContext;
        context.level = level;
        context.layout = layout;
        context.capture = &capture;
        SteeringStep step(1);
        step.step(mComponents, mUnits, 0.0f, context);
        ASSERT_TRUE(capture.valid);
        EXPECT_TRUE(sameBits(capture.acceleration, expected));
        ASSERT_EQ(capture.count, SLOTS);
        for (unsigned int i = 0; i < SLOTS; ++i)
        {
          EXPECT_EQ(bitsOf(capture.danger[i]), bitsOf(maps.danger[i])) << "slot " << i;
          EXPECT_EQ(bitsOf(capture.interest[i]), bitsOf(maps.interest[i])) << "slot " << i;
        }
      }
  }
}

// The scene is sensitive to every value the context gives in place of the
// program's own (the constants the units were built with: tolerance 0.5,
// ranges 400 and 120, 16 directions): the step taking any of them from the
// process instead of the context would decide differently for some unit.
TEST_F(SteeringContextTest, EveryValueOfTheContextChangesSomeDecision)
{
  auto decisions = [this](const SteeringContext& context) {
    SteeringStep step(1);
    step.step(mComponents, mUnits, 0.0f, context);
    EXPECT_EQ(step.getBatchedDecisions(), mUnitList.size());
    std::vector<Vector2D> result;
    for (const Unit* unit : mUnitList)
      result.push_back(mComponents.getPhysicsComponent(unit->getPhysicsComponentID())->getData().acc);
    return result;
  };
  const std::vector<Vector2D> own = decisions(mContext);
  struct Case
  {
    const char* name;
    void (*change)(SteeringContext& context);
  };
  const Case cases[] = {
      {"falloff distance", [](SteeringContext& c) { c.falloffDistance = SteeringConstant::fixed(120.0f); }},
      {"obstacle range", [](SteeringContext& c) { c.obstacleRange = 120.0f; }},
      {"interest range",
       [](SteeringContext& c) {
         c.interestRange = 400.0f;
         c.interestRangeSquared = 400.0f * 400.0f;
       }},
      {"tolerance", [](SteeringContext& c) { c.dangerTolerance = SteeringConstant::fixed(0.5f); }},
      {"directions",
       [](SteeringContext& c) {
         static DirectionSet sixteen;
         sixteen.build(16);
         c.directions = sixteen.data();
         c.count = sixteen.count();
       }},
      {"obstacles", [](SteeringContext& c) { c.obstacles = nullptr; }},
      {"interests", [](SteeringContext& c) { c.interests = nullptr; }},
  };
  for (const Case& c : cases)
  {
    SteeringContext changed = mContext;
    c.change(changed);
    const std::vector<Vector2D> other = decisions(changed);
    bool differs = false;
    for (std::size_t k = 0; k < own.size(); ++k)
      differs = differs || !sameBits(own[k], other[k]);
    EXPECT_TRUE(differs) << c.name << " changes no decision";
  }
}

// evaluate() on the same context gives the reference decision too, and a
// context whose behaviours are not the units' leaves every decision to the
// caller (evaluate) or to the reference code (step), which then reads its
// own inputs: here, no concerns at all, so the units brake.
TEST_F(SteeringContextTest, EvaluateUsesTheContextAndOtherBehavioursAreNotBatched)
{
  SteeringStep step(1);
  for (const Unit* unit : {mUnitList[0], mUnitList[31], mUnitList[89]})
  {
    ContextMaps maps;
    const Vector2D expected = expectedAcceleration(*unit, maps);
    DecisionCapture capture;
    capture.select(unit->getID());
    ASSERT_TRUE(step.evaluate(mComponents, mUnits, capture, mContext));
    EXPECT_TRUE(sameBits(capture.acceleration, expected)) << "unit " << unit->getID();
    for (unsigned int i = 0; i < SLOTS; ++i)
      EXPECT_EQ(bitsOf(capture.interest[i]), bitsOf(maps.interest[i])) << "slot " << i;
  }

  const ObstacleReference stranger(mObstacles, OBSTACLE_RANGE, FALLOFF_DISTANCE);
  SteeringContext other = mContext;
  other.obstacleBehavior = &stranger;
  DecisionCapture capture;
  capture.select(mUnitList[0]->getID());
  EXPECT_FALSE(step.evaluate(mComponents, mUnits, capture, other));
  EXPECT_FALSE(capture.valid);

  step.step(mComponents, mUnits, 0.0f, other);
  EXPECT_EQ(step.getBatchedDecisions(), 0u);
  for (const Unit* unit : mUnitList)
  {
    const PhysicsData data = mComponents.getPhysicsComponent(unit->getPhysicsComponentID())->getData();
    EXPECT_TRUE(sameBits(data.acc, data.vel * -5.0f)) << "unit " << unit->getID();
  }
}
} // namespace
