/*
 * Checks how ConcernManager places, lists and removes obstacles and interests. Most tests reach
 * the store through a headless Game whose sprites are loaded, because a concern needs its sprite
 * to be placed. Both kinds draw on one pool, while getConcerns, getObstacles and getInterests give
 * the joint list and the list of each kind.
 */
#include <gtest/gtest.h>

#include "world/ConcernManager.h"
#include "HeadlessWorld.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteManager.h"

namespace
{
class ConcernManagerTest : public ::testing::Test
{
protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a world that
  // did not start.
  void SetUp() override { ASSERT_TRUE(mWorld.ready()); }
  ConcernManager& store() { return *mWorld.game().getConcernManager(); }

  HeadlessWorld mWorld;
};

TEST_F(ConcernManagerTest, ConcernTakesItsSpriteSizeAndKeepsItsCorner)
{
  Concern* obstacle = store().addObstacle({1190, 690});
  ASSERT_NE(obstacle, nullptr);
  const Sprite* sprite = mWorld.game().getSpriteManager()->getSprite(OBSTACLE_SPRITE);
  EXPECT_EQ(obstacle->mpSprite, sprite);
  EXPECT_EQ(obstacle->mType, OBSTACLE);
  EXPECT_EQ(obstacle->getPosition(), Vector2D(1190, 690)); // may reach past the display
  EXPECT_EQ(obstacle->mSize, Vector2D(sprite->getWidth(), sprite->getHeight()));

  Concern* interest = store().addInterest({100, 100});
  ASSERT_NE(interest, nullptr);
  EXPECT_EQ(interest->mType, INTEREST);
  EXPECT_EQ(interest->mpSprite, mWorld.game().getSpriteManager()->getSprite(INTEREST_SPRITE));
  // A fixed size makes the centre independent of the image: 100 + 32 / 2 = 116.
  interest->mSize = Vector2D(32, 32);
  EXPECT_EQ(interest->getCenter(), Vector2D(116, 116));
}

TEST_F(ConcernManagerTest, BothKindsShareOnePoolOfAThousand)
{
  for (unsigned int i = 0; i < MAX_CONCERNS; ++i)
  {
    // Even turns place obstacles and odd ones interests, which gives 500 of each.
    Concern* placed = i % 2 == 0 ? store().addObstacle({1, 1}) : store().addInterest({1, 1});
    ASSERT_NE(placed, nullptr) << i;
  }
  EXPECT_EQ(store().addInterest({1, 1}), nullptr);
  EXPECT_EQ(store().addObstacle({1, 1}), nullptr);
  EXPECT_EQ(store().getConcerns().size(), 1000u);
  EXPECT_EQ(store().getObstacles().size(), 500u);
  EXPECT_EQ(store().getInterests().size(), 500u);

  // The place freed by an interest is then taken by an obstacle, so neither kind has places of its
  // own.
  store().removeConcern(store().getInterests()[7]);
  EXPECT_NE(store().addObstacle({2, 2}), nullptr); // room for exactly one
  EXPECT_EQ(store().addObstacle({2, 2}), nullptr);

  store().clear();
  EXPECT_TRUE(store().getConcerns().empty());
  EXPECT_TRUE(store().getObstacles().empty());
  EXPECT_TRUE(store().getInterests().empty());
  // A full pool of interests alone fits after clear(), so there is no limit per kind.
  for (unsigned int i = 0; i < MAX_CONCERNS; ++i)
    ASSERT_NE(store().addInterest({3, 3}), nullptr) << i;
}

TEST_F(ConcernManagerTest, RemovingKeepsTheOrderOfTheOthers)
{
  Concern* a = store().addInterest({1, 0});
  Concern* b = store().addObstacle({2, 0});
  Concern* c = store().addInterest({3, 0});
  Concern* d = store().addInterest({4, 0});
  store().removeConcern(c);
  // Null is accepted and removes nothing.
  store().removeConcern(nullptr);
  EXPECT_EQ(store().getConcerns(), (std::vector<Concern*>{a, b, d}));
  EXPECT_EQ(store().getInterests(), (std::vector<Concern*>{a, d}));
  EXPECT_EQ(store().getObstacles(), (std::vector<Concern*>{b}));
}

// A plain TEST, since the fixture would start a world with sprites.
TEST(ConcernManagerWithoutSprites, PlacementIsRefused)
{
  // No game at all, and a game whose sprites failed to load.
  ConcernManager alone;
  EXPECT_EQ(alone.addObstacle({1, 1}), nullptr);
  EXPECT_EQ(alone.addInterest({1, 1}), nullptr);
  EXPECT_TRUE(alone.getConcerns().empty());

  testsupport::ConstantsScratch scratch; // no assets in this folder
  Game game;
  gGame = &game;
  // Starting succeeds even without sprites; only placing a concern is refused.
  ASSERT_TRUE(game.initHeadless());
  EXPECT_EQ(game.getConcernManager()->addObstacle({1, 1}), nullptr);
  EXPECT_EQ(game.getConcernManager()->addInterest({1, 1}), nullptr);
  EXPECT_TRUE(game.getConcernManager()->getConcerns().empty());
  game.cleanup();
  // game is local to this test, so the global pointer must not outlive it.
  gGame = nullptr;
}
} // namespace
