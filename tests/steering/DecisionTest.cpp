/*
 * Pins how a steering decision turns danger and interest per direction into an acceleration.
 * Table-driven behaviours stand in for real ones: the fixture wraps two tables, runs the decision
 * over the global direction set and keeps the behaviours, so that a test can also read which slots
 * were asked about. The tests go from braking through choosing, blending and masking to sets of
 * zero and one direction. The maps are shared by the decisions of one test, which the last test
 * relies on.
 */
#include <gtest/gtest.h>

#include <vector>

#include "units/Component.h"
#include "steering/ContextSteering.h"
#include "steering/DirectionSet.h"
#include "steering/IContextBehavior.h"

namespace
{
// Answers from a table indexed by direction slot, and records which slots it
// was asked about.
class TableBehavior : public IContextBehavior
{
public:
  // The values may be fewer than the directions; slots past their end answer 0, so {} means no
  // danger or interest anywhere. The directions are held by reference and must outlive this
  // object.
  TableBehavior(std::vector<float> values, const std::vector<Vector2D>& directions)
      : mValues(std::move(values)), mDirections(directions)
  {
  }
  float evaluate(Vector2D, Vector2D direction) const override
  {
    for (unsigned int i = 0; i < mDirections.size(); ++i)
      if (mDirections[i] == direction)
      {
        mAsked.push_back(i);
        return i < mValues.size() ? mValues[i] : 0.0f;
      }
    ADD_FAILURE() << "asked about a direction outside the set";
    return 0.0f;
  }
  mutable std::vector<unsigned int> mAsked;

private:
  std::vector<float> mValues;
  const std::vector<Vector2D>& mDirections;
};

// Slots not named stay 0. Each index must be below n, as the write is unchecked.
std::vector<float> slots(unsigned int n, std::initializer_list<std::pair<unsigned int, float>> set)
{
  std::vector<float> values(n, 0.0f);
  for (const auto& entry : set)
    values[entry.first] = entry.second;
  return values;
}

class DecisionTest : public ::testing::Test
{
protected:
  DecisionTest() { buildDirections(16); }
  // The direction set is global, so it is emptied again for whatever test runs next.
  ~DecisionTest() override { buildDirections(0); }

  Vector2D decide(const std::vector<float>& danger, const std::vector<float>& interest, Vector2D vel = {0, 0},
                  float tolerance = 0.5f)
  {
    // Made anew for each decision, so mAsked holds the slots of the latest one only. They are
    // members because the tests read them after this returns.
    mDanger = std::make_unique<TableBehavior>(danger, gDirections);
    mInterest = std::make_unique<TableBehavior>(interest, gDirections);
    PhysicsData data = DEFAULT_PHYSICS_DATA;
    data.vel = vel;
    std::vector<IContextBehavior*> dangerList{mDanger.get()};
    std::vector<IContextBehavior*> interestList{mInterest.get()};
    return computeSteeringAcceleration({100, 100}, data, dangerList, interestList, tolerance, gDirections.data(),
                                       gNumDirections, mMaps);
  }

  const Vector2D& dir(unsigned int i) const { return gDirections[i]; }

  std::unique_ptr<TableBehavior> mDanger;
  std::unique_ptr<TableBehavior> mInterest;
  ContextMaps mMaps;
};

const float K = 400.0f; // DEFAULT_PHYSICS_DATA.maxAcc

TEST_F(DecisionTest, NoInterestBrakesAgainstTheVelocity)
{
  // Braking is -5 times the velocity: (10, -4) gives (-50, 20).
  EXPECT_EQ(decide({}, {}), Vector2D(0, 0));
  EXPECT_EQ(decide({}, {}, {10, -4}), Vector2D(-50, 20));
  // Negative interest never starts the choice.
  EXPECT_EQ(decide({}, std::vector<float>(16, -0.5f), {2, 0}), Vector2D(-10, 0));
}

TEST_F(DecisionTest, EqualMaximaGoToTheLowestSlotAndNeighboursBendIt)
{
  // The winner enters the blend with weight 1, whatever its interest, and each neighbour with its
  // own interest. The sums are formed left neighbour first, then right, so that rounding follows
  // one fixed order.
  struct
  {
    const char* name;
    std::vector<float> interest;
    Vector2D blended; // before normalising
  } cases[] = {
      {"tie: slot 3 wins, slot 4 bends", slots(16, {{3, 0.8f}, {4, 0.8f}}), dir(3) + dir(2) * 0.0f + dir(4) * 0.8f},
      {"lone maxima: no bending", slots(16, {{3, 0.8f}, {5, 0.8f}}), dir(3)},
      {"a later strictly larger value wins", slots(16, {{1, -1.0f}, {2, 0.3f}, {9, 0.31f}}), dir(9)},
      {"slot 0 blends with 15 and 1", slots(16, {{0, 0.9f}, {15, 0.5f}, {1, 0.2f}}),
       (dir(0) + dir(15) * 0.5f) + dir(1) * 0.2f},
      {"slot 15 blends with 14 and 0", slots(16, {{15, 0.9f}, {14, 0.25f}, {0, 0.5f}}),
       (dir(15) + dir(14) * 0.25f) + dir(0) * 0.5f},
  };
  for (const auto& c : cases)
  {
    // At rest: acc = (d + (d - 0)) * K with d the normalised blend.
    Vector2D d = c.blended.normalized();
    EXPECT_EQ(decide({}, c.interest), (d + (d - Vector2D(0, 0))) * K) << c.name;
  }
}

TEST_F(DecisionTest, VelocityAlongTheChoiceGivesGainTimesDirection)
{
  // Slot 4 points to (0, 1). A velocity of 50 along it counts as one unit, so d + (d - (0, 1)) is
  // (0, 1), times K. Against it the sum is (0, 1) + (0, 2), hence 3 * K.
  Vector2D acc = decide({}, slots(16, {{4, 1.0f}}), {0, 50});
  EXPECT_EQ(acc, Vector2D(0, K));
  Vector2D against = decide({}, slots(16, {{4, 1.0f}}), {0, -50});
  EXPECT_EQ(against, Vector2D(0, 3 * K));
}

TEST_F(DecisionTest, DangerAboveTheToleranceMasksButEqualDoesNot)
{
  // Slot 4 has the higher interest but lies just over the tolerance of 0.5; slot 3 sits exactly on
  // it and stays open. A masked slot is not even asked for its interest, which leaves 15
  // questions.
  Vector2D acc = decide(slots(16, {{3, 0.5f}, {4, 0.50001f}}), slots(16, {{3, 0.2f}, {4, 0.9f}}));
  EXPECT_EQ(mInterest->mAsked.size(), 15u);
  for (unsigned int asked : mInterest->mAsked)
    EXPECT_NE(asked, 4u);
  // Slot 4 is masked: slot 3 wins and its masked neighbour adds nothing.
  Vector2D d = dir(3).normalized();
  EXPECT_EQ(acc, (d + d) * K);
  // Every slot's danger is evaluated, in slot order.
  std::vector<unsigned int> all;
  for (unsigned int i = 0; i < 16; ++i)
    all.push_back(i);
  EXPECT_EQ(mDanger->mAsked, all);
}

TEST_F(DecisionTest, DangerBehavioursAddUp)
{
  PhysicsData data = DEFAULT_PHYSICS_DATA;
  // Either danger alone, 0.3, would pass the tolerance; only their sum masks slot 2.
  TableBehavior first(slots(16, {{2, 0.3f}}), gDirections);
  TableBehavior second(slots(16, {{2, 0.3f}}), gDirections);
  TableBehavior interest(slots(16, {{2, 1.0f}}), gDirections);
  std::vector<IContextBehavior*> dangers{&first, &second};
  std::vector<IContextBehavior*> interests{&interest};
  Vector2D acc =
      computeSteeringAcceleration({0, 0}, data, dangers, interests, 0.5f, gDirections.data(), 16, mMaps);
  EXPECT_EQ(acc, Vector2D(0, 0)); // 0.6 > 0.5: the only interesting slot is masked
}

TEST_F(DecisionTest, ZeroDirectionsBrakeWithoutAskingAnyone)
{
  buildDirections(0);
  EXPECT_EQ(decide({}, {}, {3, 4}), Vector2D(-15, -20));
  EXPECT_TRUE(mDanger->mAsked.empty());
  EXPECT_TRUE(mInterest->mAsked.empty());
}

TEST_F(DecisionTest, OneDirectionIsItsOwnNeighbour)
{
  buildDirections(1);
  // Both neighbours wrap round to slot 0, so the blend is 1 + 0.5 + 0.5 = 2 times its direction.
  // Normalising takes that back to length 1, and the result is 2 * K along it.
  Vector2D acc = decide({}, {0.5f});
  Vector2D d = ((dir(0) + dir(0) * 0.5f) + dir(0) * 0.5f).normalized();
  EXPECT_EQ(acc, (d + d) * K);
}

TEST_F(DecisionTest, MapsAreReusedWhileTheCountStays)
{
  decide({}, slots(16, {{1, 0.5f}}));
  const float* danger = mMaps.danger.data();
  const float* interest = mMaps.interest.data();
  // Danger 0.7 now masks slot 1, where the first decision left interest 0.5. Its entry must still
  // be reset to 0, in the same storage.
  decide(slots(16, {{1, 0.7f}}), {});
  EXPECT_EQ(mMaps.danger.data(), danger);
  EXPECT_EQ(mMaps.interest.data(), interest);
  // Nothing carries over from the previous decision.
  EXPECT_EQ(mMaps.interest[1], 0.0f);
}
} // namespace
