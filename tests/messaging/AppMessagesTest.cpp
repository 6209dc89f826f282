/*
 * Checks the factory that turns a type id and a mouse position into a message, then the messages
 * that change interaction modes or the game. These skip the queue: each test calls process()
 * directly and reads the changed state. The modes and gGame are shared by the whole process, so
 * the fixture resets the modes around each test and the game test clears gGame at its end.
 */
#include <allegro5/allegro.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Game.h"
#include "messaging/GameMessages.h"
#include "messaging/InteractionModes.h"

namespace
{
// Lets unique_ptr own the raw pointer the factory returns. Deleting through the base class is
// sound because GameMessage has a virtual destructor.
struct MessageDeleter
{
  void operator()(GameMessage* message) const { delete message; }
};
using MessagePtr = std::unique_ptr<GameMessage, MessageDeleter>;

TEST(MessageFactory, BuildsTheClassOfEveryAssignedType)
{
  const Vector2D mouse(12.0f, 34.0f);
  struct Case
  {
    int type;
    bool carriesPosition;
  };
  const Case cases[] = {
      {PLAYER_MOVETO_MESSAGE, true},
      {EXIT_GAME_MESSAGE, false},
      {CREATE_OBJECT_MESSAGE, true},
      {DELETE_A_UNIT_MESSAGE, false},
      {REFRESH_AI_VALUES_MESSAGE, false},
      {RESET_GAME_MESSAGE, false},
      {SWITCH_TO_OBSTACLE_PLACEMENT_MESSAGE, false},
      {SWITCH_TO_INTEREST_PLACEMENT_MESSAGE, false},
      {SWITCH_TO_UNIT_PLACEMENT_MESSAGE, false},
      {DELETE_OBJECT_MESSAGE, true},
      {SET_AI_VISUALIZATION_MESSAGE, false},
      {SWITCH_TO_DELETE_MODE_MESSAGE, false},
      {SWITCH_PLACEMENT_TYPE_MESSAGE, false},
      {INSPECT_UNIT_MESSAGE, true},
      {TOGGLE_PAUSE_MESSAGE, false},
      {STEP_ONCE_MESSAGE, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.type);
    MessagePtr message(createMessageForType(c.type, mouse));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->getType(), c.type);
    EXPECT_EQ(message->getSubmittedTime(), 0.0);
    EXPECT_EQ(message->getScheduledTime(), 0.0);
    if (!c.carriesPosition)
      continue;
    // The cast shows which class was really built, since getType() only reports an id. A class
    // outside these four adds a failure, and the comparison below still runs.
    Vector2D pos;
    if (auto* m = dynamic_cast<PlayerMoveToMessage*>(message.get()))
      pos = m->mPos;
    else if (auto* m = dynamic_cast<CreateObjectMessage*>(message.get()))
      pos = m->mPos;
    else if (auto* m = dynamic_cast<DeleteObjectMessage*>(message.get()))
      pos = m->mPos;
    else if (auto* m = dynamic_cast<InspectUnitMessage*>(message.get()))
      pos = m->mPos;
    else
      ADD_FAILURE() << "not a position-carrying class";
    EXPECT_EQ(pos, mouse);
  }
  EXPECT_NE(dynamic_cast<SwitchToPlacementModeMessage*>(
                MessagePtr(createMessageForType(SWITCH_TO_UNIT_PLACEMENT_MESSAGE, mouse)).get()),
            nullptr);
}

TEST(MessageFactory, UnassignedTypesGiveNoMessage)
{
  // An unknown id gives null rather than a default message, so a caller has to test the result
  // before using it.
  for (int type : {5, 6, 7, -1, 19, 255})
    EXPECT_EQ(createMessageForType(type, Vector2D()), nullptr) << type;
}

// The modes are static and outlive a test. Resetting before gives known start values; resetting
// after keeps a changed mode from reaching tests outside this fixture.
class ModeMessageTest : public ::testing::Test
{
protected:
  void SetUp() override { InteractionModes::resetToDefaults(); }
  void TearDown() override { InteractionModes::resetToDefaults(); }
};

TEST_F(ModeMessageTest, StartValuesAndTheirNames)
{
  EXPECT_EQ(InteractionModes::getPlacementModeName(), "INTEREST");
  EXPECT_EQ(InteractionModes::getPlacementTypeName(), "HOLD");
  EXPECT_EQ(InteractionModes::getDeleteModeName(), "ALL");
  EXPECT_EQ(InteractionModes::getPlacementModeName(7), "");
  EXPECT_EQ(InteractionModes::getDeleteModeName(-1), "");
}

TEST_F(ModeMessageTest, PlacementModeFollowsTheMessagesId)
{
  struct Case
  {
    MessageType type;
    PlacementMode mode;
    const char* name;
  };
  // INTEREST is also the start value, so it only proves a switch when it follows another mode,
  // here UNIT.
  for (const Case& c : {Case{SWITCH_TO_OBSTACLE_PLACEMENT_MESSAGE, OBSTACLE, "OBSTACLE"},
                        Case{SWITCH_TO_UNIT_PLACEMENT_MESSAGE, UNIT, "UNIT"},
                        Case{SWITCH_TO_INTEREST_PLACEMENT_MESSAGE, INTEREST, "INTEREST"}})
  {
    SwitchToPlacementModeMessage(c.type).process();
    EXPECT_EQ(InteractionModes::sPlacementMode, c.mode);
    EXPECT_EQ(InteractionModes::getPlacementModeName(), c.name);
  }
  // An id that names no placement mode must leave the mode alone. Starting from UNIT makes a fall
  // back to INTEREST visible.
  InteractionModes::sPlacementMode = UNIT;
  SwitchToPlacementModeMessage(EXIT_GAME_MESSAGE).process();
  EXPECT_EQ(InteractionModes::sPlacementMode, UNIT);
}

TEST_F(ModeMessageTest, EraseModeCyclesThroughFiveNames)
{
  std::vector<std::string> names;
  // The cycle starts at ALL, so the first step gives UNITS and the fifth is back at ALL.
  for (int i = 0; i < 5; ++i)
  {
    SwitchToDeleteModeMessage().process();
    names.push_back(InteractionModes::getDeleteModeName());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"UNITS", "ALL CONCERNS", "OBSTACLES", "INTERSTS", "ALL"}));
  EXPECT_EQ(InteractionModes::sDeleteMode, ALL);
}

TEST_F(ModeMessageTest, PlacementTypeToggles)
{
  SwitchPlacementTypeMessage().process();
  EXPECT_FALSE(InteractionModes::sHoldPlacement);
  EXPECT_EQ(InteractionModes::getPlacementTypeName(), "CLICK");
  SwitchPlacementTypeMessage().process();
  EXPECT_EQ(InteractionModes::getPlacementTypeName(), "HOLD");
}

// Exit and the visualisation toggle act on the game; a constructed game that
// was never initialised is enough.
TEST(GameMessageTest, ExitAndVisualisationToggleChangeTheGame)
{
  // The game's destructor shuts Allegro's add-ons down, which wants the
  // system started.
  ASSERT_TRUE(al_init());
  Game game;
  // Messages find the game through this global, so it has to be set before process() runs.
  gGame = &game;
  EXPECT_TRUE(game.getShowAIVisualization());
  SetAIVisualizationMessage().process();
  EXPECT_FALSE(game.getShowAIVisualization());
  SetAIVisualizationMessage().process();
  EXPECT_TRUE(game.getShowAIVisualization());

  EXPECT_EQ(game.getState(), COLD);
  ExitGameMessage().process();
  EXPECT_EQ(game.getState(), EXITING);
  // Cleared while the game is still alive, or later tests would find a pointer to a destroyed
  // local.
  gGame = nullptr;
}

TEST(GameMessageTest, WithoutAGameNothingHappens)
{
  gGame = nullptr;
  ExitGameMessage().process();
  SetAIVisualizationMessage().process();
  // Reaching this line is the whole check: process() has to cope with a null gGame.
  SUCCEED();
}
} // namespace
