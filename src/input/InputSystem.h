#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <allegro5/allegro.h>

#include "foundation/Trackable.h"

class GameMessage;
class GameMessageManager;

// Key codes of the binding table: Allegro's keyboard codes (1..226) and three
// codes above them for the mouse, so buttons never collide with keys.
constexpr int MOUSE_LEFT_KEY = 227;  // the primary button (Allegro button 1)
constexpr int MOUSE_OTHER_KEY = 228; // every other button, sharing one flag
constexpr int MOUSE_MOVE_KEY = 229;  // mouse motion; has no down flag
// Down flags exist for codes 0..228.
constexpr int INPUT_KEY_COUNT = 229;

enum InputEventKind : std::int32_t
{
  INPUT_PRESSED = 10, // a key-down / button-down event (= ALLEGRO_EVENT_KEY_DOWN)
  INPUT_HELD = 11,    // once per update while the key's flag is down
  INPUT_RELEASED = 12, // a key-up / button-up event (= ALLEGRO_EVENT_KEY_UP)
  INPUT_MOVED = 13    // a mouse-axes event, key MOUSE_MOVE_KEY
};

struct InputBinding
{
  std::int32_t key;
  std::int32_t kind;
  std::int32_t messageType;

  bool operator==(const InputBinding& o) const
  {
    return key == o.key && kind == o.kind && messageType == o.messageType;
  }
};

// Something over the world that takes some events before the bindings see
// them (a tool panel): takeEvent sees every event of the queue in order and
// returns true for those it keeps.
class InputEventFilter
{
public:
  virtual ~InputEventFilter() = default;
  virtual bool takeEvent(const ALLEGRO_EVENT& event) = 0;
};

// Turns keyboard and mouse events into game messages through a binding table.
// Each update drains the event queue, firing the bindings of every event in
// order, then fires every held binding whose key is down, once.
class InputSystem : public Trackable
{
public:
  // Creates the event queue and installs keyboard and mouse (Allegro must be
  // initialised); messages go to the game's message manager.
  InputSystem();
  // No queue and no devices: events are fed through handleEvent and
  // messages go to messageManager (tests, tools).
  explicit InputSystem(GameMessageManager* messageManager);
  virtual ~InputSystem();
  InputSystem(const InputSystem&) = delete;
  InputSystem& operator=(const InputSystem&) = delete;

  // Failures are logged as warnings; whatever was set up keeps working.
  void init();
  void cleanup();

  void update();
  // One event's flags and bindings, as update handles it.
  void handleEvent(const ALLEGRO_EVENT& event);
  // Fires every INPUT_HELD binding whose key is down, in table order.
  void runHeldPass();

  // Appends the triple unless an identical one is present.
  void addBinding(int key, int kind, int type);
  void removeBindingsForKey(int key);
  // Queues the message of every binding of key and kind, in table order.
  void fireBindings(int key, int kind);
  const std::vector<InputBinding>& getBindings() const { return mBindings; }

  // Drops every binding of the left button and binds it for hold placement
  // (INPUT_HELD) or click placement (INPUT_PRESSED), at the end of the table.
  void bindLeftButtonForPlacement(bool hold);

  bool isKeyDown(int key) const;
  int getMouseX() const { return mMouseX; }
  int getMouseY() const { return mMouseY; }
  // Sees the queue's events first while set; null: every event goes to the
  // bindings.
  void setEventFilter(InputEventFilter* filter) { mpFilter = filter; }
  // Where messages go instead of the game's manager; null restores the game's.
  void setMessageManager(GameMessageManager* messageManager) { mpMessageManager = messageManager; }

protected:
  // Hands a newly created message over to the message manager (or deletes it
  // when there is none). Tests override it to look at what was queued.
  virtual void postMessage(GameMessage* message);

private:
  void queueMessage(int type);

  int mPrimaryMouseButton;
  std::vector<InputBinding> mBindings;
  std::array<bool, INPUT_KEY_COUNT> mKeyStates;
  ALLEGRO_EVENT_QUEUE* mpEventQueue;
  int mMouseX;
  int mMouseY;
  bool mKeyboardInstalled;
  bool mMouseInstalled;
  GameMessageManager* mpMessageManager; // not owned; null means gGame's
  InputEventFilter* mpFilter = nullptr;  // not owned
};
