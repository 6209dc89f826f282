/*
 * Feeds made-up Allegro events into an InputSystem and checks which messages its bindings produce.
 * A binding joins a key code, a kind of input and a message type. handleEvent acts on presses,
 * releases and mouse moves as they come, and runHeldPass then fires the held bindings of keys that
 * are still down, so it has to follow the frame's events. RecordingInputSystem catches what is
 * posted, which lets the tests compare types, order and positions. The last two tests use a plain
 * InputSystem, one with a message manager and one for starting and stopping.
 */
#include <allegro5/allegro.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "messaging/GameMessageManager.h"
#include "messaging/GameMessages.h"
#include "input/InputSystem.h"
#include "foundation/MemoryTracker.h"

namespace
{
// An input system without devices that keeps what it posts, so the tests can
// look at each message's type and position.
class RecordingInputSystem : public InputSystem
{
public:
  // Null is passed for the message manager; none is needed, since postMessage below keeps the
  // messages.
  RecordingInputSystem() : InputSystem(nullptr) {}
  // Frees whatever the test has not cleared itself.
  ~RecordingInputSystem() override { clearPosted(); }

  std::vector<int> postedTypes() const
  {
    std::vector<int> types;
    for (GameMessage* message : mPosted)
      types.push_back(message->getType());
    return types;
  }
  // Skips other message types and keeps the posting order, so there is one entry per placement.
  std::vector<Vector2D> createPositions() const
  {
    std::vector<Vector2D> positions;
    for (GameMessage* message : mPosted)
      if (auto* create = dynamic_cast<CreateObjectMessage*>(message))
        positions.push_back(create->mPos);
    return positions;
  }
  void clearPosted()
  {
    for (GameMessage* message : mPosted)
      delete message;
    // Forgets the deleted pointers, so that neither a later call nor the destructor deletes them
    // again.
    mPosted.clear();
  }

protected:
  // Takes over the message: from here on this class owns it, and clearPosted deletes it.
  void postMessage(GameMessage* message) override { mPosted.push_back(message); }

private:
  std::vector<GameMessage*> mPosted;
};

ALLEGRO_EVENT keyEvent(ALLEGRO_EVENT_TYPE type, int keycode)
{
  ALLEGRO_EVENT event;
  // ALLEGRO_EVENT is a union, so clearing all of it gives fields the tests don't set, such as
  // keyboard.repeat, a known value of 0.
  std::memset(&event, 0, sizeof(event));
  event.type = type;
  event.keyboard.keycode = keycode;
  return event;
}

ALLEGRO_EVENT buttonEvent(ALLEGRO_EVENT_TYPE type, unsigned int button, int x = 0, int y = 0)
{
  ALLEGRO_EVENT event;
  std::memset(&event, 0, sizeof(event));
  event.type = type;
  event.mouse.button = button;
  // Button events carry a position too; the input system must ignore it.
  event.mouse.x = x;
  event.mouse.y = y;
  return event;
}

ALLEGRO_EVENT axesEvent(int x, int y)
{
  ALLEGRO_EVENT event;
  std::memset(&event, 0, sizeof(event));
  event.type = ALLEGRO_EVENT_MOUSE_AXES;
  event.mouse.x = x;
  event.mouse.y = y;
  return event;
}

const ALLEGRO_EVENT_TYPE DOWN = ALLEGRO_EVENT_MOUSE_BUTTON_DOWN;
const ALLEGRO_EVENT_TYPE UP = ALLEGRO_EVENT_MOUSE_BUTTON_UP;

// Gives each test its own input system. Key flags and the mouse position carry over from one call
// of frame to the next, so a test can play several frames in a row.
class InputBindingTest : public ::testing::Test
{
protected:
  // One frame of input: the frame's events, then the held pass.
  void frame(std::initializer_list<ALLEGRO_EVENT> events)
  {
    // Events go first, so a button pressed in this frame already counts as held in the pass below,
    // and one released in it no longer does.
    for (const ALLEGRO_EVENT& event : events)
      mInput.handleEvent(event);
    mInput.runHeldPass();
  }

  RecordingInputSystem mInput;
};

TEST(InputConstants, CodesAndKinds)
{
  // Mouse codes start where Allegro's key codes end, so keys and buttons never share a code.
  EXPECT_EQ(MOUSE_LEFT_KEY, ALLEGRO_KEY_MAX);
  EXPECT_EQ(MOUSE_OTHER_KEY, 228);
  EXPECT_EQ(MOUSE_MOVE_KEY, 229);
  // A count of 229 takes in the codes 0 to 228; MOUSE_MOVE_KEY lies one past them.
  EXPECT_EQ(INPUT_KEY_COUNT, 229);
  EXPECT_EQ(INPUT_PRESSED, ALLEGRO_EVENT_KEY_DOWN);
  EXPECT_EQ(INPUT_RELEASED, ALLEGRO_EVENT_KEY_UP);
  EXPECT_EQ(INPUT_HELD, 11);
  EXPECT_EQ(INPUT_MOVED, 13);
}

TEST_F(InputBindingTest, TableKeepsDistinctTriplesInOrder)
{
  mInput.addBinding(ALLEGRO_KEY_E, INPUT_PRESSED, SWITCH_TO_DELETE_MODE_MESSAGE);
  mInput.addBinding(MOUSE_LEFT_KEY, INPUT_HELD, CREATE_OBJECT_MESSAGE);
  mInput.addBinding(ALLEGRO_KEY_E, INPUT_PRESSED, SWITCH_TO_DELETE_MODE_MESSAGE); // duplicate
  // Same key and message but another kind of input, so this is a triple of its own and is kept.
  mInput.addBinding(ALLEGRO_KEY_E, INPUT_RELEASED, SWITCH_TO_DELETE_MODE_MESSAGE);
  mInput.addBinding(ALLEGRO_KEY_V, INPUT_PRESSED, SET_AI_VISUALIZATION_MESSAGE);
  ASSERT_EQ(mInput.getBindings().size(), 4u);

  // Q has no binding, so removing it must leave the table as it is.
  mInput.removeBindingsForKey(ALLEGRO_KEY_Q);
  EXPECT_EQ(mInput.getBindings().size(), 4u);

  // Both entries for E go, pressed and released, and the others keep their order.
  mInput.removeBindingsForKey(ALLEGRO_KEY_E);
  const std::vector<InputBinding> expected = {{MOUSE_LEFT_KEY, INPUT_HELD, CREATE_OBJECT_MESSAGE},
                                              {ALLEGRO_KEY_V, INPUT_PRESSED, SET_AI_VISUALIZATION_MESSAGE}};
  EXPECT_EQ(mInput.getBindings(), expected);
}

TEST_F(InputBindingTest, PressedFiresOncePerKeyDownHoweverLongTheKeyIsHeld)
{
  mInput.addBinding(ALLEGRO_KEY_ESCAPE, INPUT_PRESSED, EXIT_GAME_MESSAGE);
  // A key held down sends repeated KEY_CHAR events, and these must not fire a pressed binding.
  ALLEGRO_EVENT repeat = keyEvent(ALLEGRO_EVENT_KEY_CHAR, ALLEGRO_KEY_ESCAPE);
  repeat.keyboard.repeat = true;
  frame({keyEvent(ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_KEY_ESCAPE)});
  frame({repeat, repeat});
  frame({});
  frame({keyEvent(ALLEGRO_EVENT_KEY_UP, ALLEGRO_KEY_ESCAPE)});
  EXPECT_EQ(mInput.postedTypes(), std::vector<int>{EXIT_GAME_MESSAGE});
}

TEST_F(InputBindingTest, HoldPlacementFiresEveryFrameFromPressToRelease)
{
  mInput.addBinding(MOUSE_LEFT_KEY, INPUT_HELD, CREATE_OBJECT_MESSAGE);
  // The position comes from the axes event; the 999, 999 of the button must not turn up in any
  // message.
  frame({axesEvent(50, 60), buttonEvent(DOWN, 1, 999, 999)});
  EXPECT_EQ(mInput.createPositions().size(), 1u);
  frame({});
  frame({});
  frame({axesEvent(70, 80)});
  // The release is handled before the held pass, so this frame places nothing: six frames give
  // four positions.
  frame({buttonEvent(UP, 1)});
  frame({});
  const std::vector<Vector2D> expected = {Vector2D(50, 60), Vector2D(50, 60), Vector2D(50, 60),
                                          Vector2D(70, 80)};
  EXPECT_EQ(mInput.createPositions(), expected);
}

TEST_F(InputBindingTest, ClickPlacementFiresOncePerPressWithTheLastAxesPosition)
{
  mInput.addBinding(MOUSE_LEFT_KEY, INPUT_PRESSED, CREATE_OBJECT_MESSAGE);
  frame({axesEvent(10, 20), axesEvent(30, 40), buttonEvent(DOWN, 1, 5, 5)});
  frame({});
  // A release and a new press within one frame still count as a second press, which makes two
  // placements in all.
  frame({buttonEvent(UP, 1), buttonEvent(DOWN, 1)});
  frame({buttonEvent(UP, 1)});
  const std::vector<Vector2D> expected = {Vector2D(30, 40), Vector2D(30, 40)};
  EXPECT_EQ(mInput.createPositions(), expected);
  EXPECT_EQ(mInput.getMouseX(), 30);
  EXPECT_EQ(mInput.getMouseY(), 40);
}

TEST_F(InputBindingTest, EveryNonPrimaryButtonSharesOneFlag)
{
  mInput.addBinding(MOUSE_OTHER_KEY, INPUT_HELD, DELETE_OBJECT_MESSAGE);
  frame({buttonEvent(DOWN, 2)});
  EXPECT_EQ(mInput.postedTypes().size(), 1u);
  frame({buttonEvent(DOWN, 3)});
  EXPECT_EQ(mInput.postedTypes().size(), 2u); // one binding, one message per frame
  EXPECT_TRUE(mInput.isKeyDown(MOUSE_OTHER_KEY));
  EXPECT_FALSE(mInput.isKeyDown(MOUSE_LEFT_KEY));
  // Releasing the middle button clears the shared flag although the right
  // button is still down: erasing stops.
  frame({buttonEvent(UP, 3)});
  frame({});
  EXPECT_EQ(mInput.postedTypes().size(), 2u);
}

TEST_F(InputBindingTest, PressAndReleaseInOneFrameFireNoHeldBinding)
{
  mInput.addBinding(ALLEGRO_KEY_E, INPUT_HELD, SWITCH_TO_DELETE_MODE_MESSAGE);
  mInput.addBinding(ALLEGRO_KEY_E, INPUT_RELEASED, SET_AI_VISUALIZATION_MESSAGE);
  mInput.addBinding(ALLEGRO_KEY_E, INPUT_PRESSED, RESET_GAME_MESSAGE);
  // The flag is cleared again before the held pass runs, so only the pressed and released bindings
  // fire. They fire in the order of the events, although the released one was added first.
  frame({keyEvent(ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_KEY_E), keyEvent(ALLEGRO_EVENT_KEY_UP, ALLEGRO_KEY_E)});
  EXPECT_EQ(mInput.postedTypes(), (std::vector<int>{RESET_GAME_MESSAGE, SET_AI_VISUALIZATION_MESSAGE}));
  EXPECT_FALSE(mInput.isKeyDown(ALLEGRO_KEY_E));
}

TEST_F(InputBindingTest, EventMessagesComeInEventOrderAndHeldOnesLast)
{
  mInput.addBinding(MOUSE_LEFT_KEY, INPUT_HELD, CREATE_OBJECT_MESSAGE);
  mInput.addBinding(ALLEGRO_KEY_1, INPUT_PRESSED, SWITCH_TO_OBSTACLE_PLACEMENT_MESSAGE);
  mInput.addBinding(ALLEGRO_KEY_R, INPUT_PRESSED, RESET_GAME_MESSAGE);
  mInput.addBinding(MOUSE_MOVE_KEY, INPUT_MOVED, PLAYER_MOVETO_MESSAGE);
  // The button goes down first, but its binding is a held one and waits until all four events are
  // handled.
  frame({buttonEvent(DOWN, 1), keyEvent(ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_KEY_R), axesEvent(3, 4),
         keyEvent(ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_KEY_1)});
  EXPECT_EQ(mInput.postedTypes(), (std::vector<int>{RESET_GAME_MESSAGE, PLAYER_MOVETO_MESSAGE,
                                                    SWITCH_TO_OBSTACLE_PLACEMENT_MESSAGE, CREATE_OBJECT_MESSAGE}));
  // The held pass sees the position after the move, so the object lands at (3, 4) although the
  // press came earlier.
  EXPECT_EQ(mInput.createPositions(), std::vector<Vector2D>{Vector2D(3, 4)});
}

TEST_F(InputBindingTest, OneEventFiresEveryMatchingBindingInTableOrder)
{
  mInput.addBinding(ALLEGRO_KEY_SPACE, INPUT_PRESSED, SWITCH_PLACEMENT_TYPE_MESSAGE);
  mInput.addBinding(ALLEGRO_KEY_SPACE, INPUT_PRESSED, EXIT_GAME_MESSAGE);
  frame({keyEvent(ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_KEY_SPACE)});
  EXPECT_EQ(mInput.postedTypes(), (std::vector<int>{SWITCH_PLACEMENT_TYPE_MESSAGE, EXIT_GAME_MESSAGE}));
}

TEST_F(InputBindingTest, BindingsToUnassignedTypesFireNothing)
{
  // addBinding accepts these types, as the count of 6 below shows; it is firing them that posts
  // nothing.
  for (int type : {5, 6, 7, -1, 19, 1000})
    mInput.addBinding(ALLEGRO_KEY_A, INPUT_PRESSED, type);
  frame({keyEvent(ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_KEY_A)});
  EXPECT_TRUE(mInput.postedTypes().empty());
  EXPECT_EQ(mInput.getBindings().size(), 6u);
}

TEST_F(InputBindingTest, IgnoredEventsChangeNothing)
{
  mInput.addBinding(MOUSE_LEFT_KEY, INPUT_HELD, CREATE_OBJECT_MESSAGE);
  ALLEGRO_EVENT enter = axesEvent(500, 500);
  // The event still carries 500, 500, but only axes events may move the stored position, so
  // getMouseX stays at 0.
  enter.type = ALLEGRO_EVENT_MOUSE_ENTER_DISPLAY;
  frame({enter, keyEvent(ALLEGRO_EVENT_KEY_CHAR, ALLEGRO_KEY_A)});
  EXPECT_TRUE(mInput.postedTypes().empty());
  EXPECT_EQ(mInput.getMouseX(), 0);
  EXPECT_FALSE(mInput.isKeyDown(ALLEGRO_KEY_A));
}

TEST_F(InputBindingTest, RebindingTheLeftButtonLeavesExactlyOneBindingAtTheEnd)
{
  // The start-up table.
  mInput.addBinding(ALLEGRO_KEY_ESCAPE, INPUT_PRESSED, EXIT_GAME_MESSAGE);
  mInput.addBinding(MOUSE_OTHER_KEY, INPUT_HELD, DELETE_OBJECT_MESSAGE);
  mInput.addBinding(MOUSE_LEFT_KEY, INPUT_HELD, CREATE_OBJECT_MESSAGE);
  mInput.addBinding(ALLEGRO_KEY_SPACE, INPUT_PRESSED, SWITCH_PLACEMENT_TYPE_MESSAGE);

  frame({keyEvent(ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_KEY_SPACE)});
  EXPECT_EQ(mInput.postedTypes(), std::vector<int>{SWITCH_PLACEMENT_TYPE_MESSAGE});

  // Switching to hold and back shows that each call replaces the earlier binding for the left
  // button and doesn't add a second one.
  for (bool hold : {false, true, false})
  {
    mInput.bindLeftButtonForPlacement(hold);
    int leftBindings = 0;
    for (const InputBinding& binding : mInput.getBindings())
      leftBindings += binding.key == MOUSE_LEFT_KEY;
    EXPECT_EQ(leftBindings, 1);
    // The other three start-up bindings have to survive the change: 3 + 1 = 4.
    EXPECT_EQ(mInput.getBindings().size(), 4u);
    const InputBinding expected{MOUSE_LEFT_KEY, hold ? INPUT_HELD : INPUT_PRESSED, CREATE_OBJECT_MESSAGE};
    // The fresh binding sits behind the others, which matters because matching bindings fire in
    // table order.
    EXPECT_EQ(mInput.getBindings().back(), expected);
  }

  // Click placement now: a held button places once.
  mInput.clearPosted();
  frame({buttonEvent(DOWN, 1)});
  frame({});
  frame({});
  EXPECT_EQ(mInput.postedTypes(), std::vector<int>{CREATE_OBJECT_MESSAGE});
}

TEST(InputSystemTarget, MessagesGoToTheGivenManagerOrAreFreed)
{
  const std::size_t liveBefore = gMemoryTracker.getNumLiveAllocations();
  {
    GameMessageManager manager([] { return 0.0; });
    // Declared after the manager, so it is destroyed before the manager it was given.
    InputSystem input(&manager);
    input.addBinding(ALLEGRO_KEY_ESCAPE, INPUT_PRESSED, EXIT_GAME_MESSAGE);
    input.handleEvent(keyEvent(ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_KEY_ESCAPE));
    EXPECT_EQ(manager.getNumPendingMessages(), 1u);

    // No manager and no game: the message is dropped, not leaked.
    input.setMessageManager(nullptr);
    input.handleEvent(keyEvent(ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_KEY_ESCAPE));
    EXPECT_EQ(manager.getNumPendingMessages(), 1u);
  }
  // Covers both messages: the one still pending when the manager was destroyed and the one that
  // had nowhere to go.
  EXPECT_EQ(gMemoryTracker.getNumLiveAllocations(), liveBefore);
}

TEST(InputSystemDevices, StartsAndStopsWithOrWithoutDevicesAndCleansUpTwice)
{
  ASSERT_TRUE(al_init());
  // Without a display the devices may or may not install; either way the
  // system keeps working and update handles no events.
  InputSystem input;
  input.addBinding(ALLEGRO_KEY_ESCAPE, INPUT_PRESSED, EXIT_GAME_MESSAGE);
  input.update();
  input.cleanup();
  // cleanup empties the binding table too, so a system used again afterwards needs its bindings
  // added anew.
  EXPECT_TRUE(input.getBindings().empty());
  // This call and the update after it pass by returning; they have to cope with a system that is
  // already shut down.
  input.cleanup();
  input.update();
}
} // namespace
