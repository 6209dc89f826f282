/*
 * Turns Allegro keyboard and mouse events into game messages. update drains the event queue,
 * offers each event to the filter if there is one, and hands the rest to handleEvent, which keeps
 * key states and pointer position and fires the matching bindings. One pass over the held bindings
 * follows. Mouse buttons and motion have key codes of their own, so they share one binding table
 * with the keyboard.
 */
#include "input/InputSystem.h"

#include <algorithm>

#include "foundation/DebugLog.h"
#include "app/Game.h"
#include "messaging/GameMessageManager.h"
#include "messaging/GameMessages.h"

namespace
{
constexpr int PRIMARY_MOUSE_BUTTON = 1;
}

InputSystem::InputSystem()
    : mPrimaryMouseButton(PRIMARY_MOUSE_BUTTON), mpEventQueue(nullptr), mMouseX(0), mMouseY(0),
      mKeyboardInstalled(false), mMouseInstalled(false), mpMessageManager(nullptr)
{
  mKeyStates.fill(false);
  init();
}

// Does not call init, so no device is installed and there is no event queue; update then runs just
// the held pass.
InputSystem::InputSystem(GameMessageManager* messageManager)
    : mPrimaryMouseButton(PRIMARY_MOUSE_BUTTON), mpEventQueue(nullptr), mMouseX(0), mMouseY(0),
      mKeyboardInstalled(false), mMouseInstalled(false), mpMessageManager(messageManager)
{
  mKeyStates.fill(false);
}

InputSystem::~InputSystem() { cleanup(); }

void InputSystem::init()
{
  mpEventQueue = al_create_event_queue();
  if (mpEventQueue == nullptr)
  {
    logWarning("Warning: Unable to create Allegro event queue!");
    return;
  }
  // Each failure returns early, and the flags record how far the setup got, so that cleanup undoes
  // only that much.
  if (!al_install_keyboard())
  {
    logWarning("Warning: Unable to install keyboard for input system.");
    return;
  }
  mKeyboardInstalled = true;
  if (!al_install_mouse())
  {
    logWarning("Warning: Unable to install mouse for input system.");
    return;
  }
  mMouseInstalled = true;
  al_register_event_source(mpEventQueue, al_get_keyboard_event_source());
  al_register_event_source(mpEventQueue, al_get_mouse_event_source());
}

void InputSystem::cleanup()
{
  if (mpEventQueue != nullptr)
  {
    // Both sources are registered only when both devices were installed.
    if (mKeyboardInstalled && mMouseInstalled)
    {
      al_unregister_event_source(mpEventQueue, al_get_mouse_event_source());
      al_unregister_event_source(mpEventQueue, al_get_keyboard_event_source());
    }
    if (mMouseInstalled)
      al_uninstall_mouse();
    if (mKeyboardInstalled)
      al_uninstall_keyboard();
    // With the flags cleared and the queue pointer null, a second cleanup skips this whole block.
    mMouseInstalled = false;
    mKeyboardInstalled = false;
    al_destroy_event_queue(mpEventQueue);
    mpEventQueue = nullptr;
  }
  mKeyStates.fill(false);
  mBindings.clear();
  mBindings.shrink_to_fit();
}

void InputSystem::update()
{
  if (mpEventQueue != nullptr)
  {
    ALLEGRO_EVENT event;
    while (!al_is_event_queue_empty(mpEventQueue))
    {
      if (!al_get_next_event(mpEventQueue, &event))
        break;
      // An event the filter takes changes no key state here, so a press it takes does not start a
      // held binding either.
      if (mpFilter == nullptr || !mpFilter->takeEvent(event))
        handleEvent(event);
    }
  }
  // Runs once per update however many events came. A key pressed and released within one update
  // fires its pressed and released bindings but no held one.
  runHeldPass();
}

void InputSystem::handleEvent(const ALLEGRO_EVENT& event)
{
  switch (event.type)
  {
  case ALLEGRO_EVENT_KEY_DOWN:
  {
    const int key = event.keyboard.keycode;
    // A code outside the array leaves the states alone but can still match a binding.
    if (key >= 0 && key < INPUT_KEY_COUNT)
      mKeyStates[key] = true;
    fireBindings(key, INPUT_PRESSED);
    break;
  }
  case ALLEGRO_EVENT_KEY_UP:
  {
    const int key = event.keyboard.keycode;
    if (key >= 0 && key < INPUT_KEY_COUNT)
      mKeyStates[key] = false;
    fireBindings(key, INPUT_RELEASED);
    break;
  }
  case ALLEGRO_EVENT_MOUSE_AXES:
    // Stored before the bindings fire, because queueMessage puts this position into the messages.
    mMouseX = event.mouse.x;
    mMouseY = event.mouse.y;
    fireBindings(MOUSE_MOVE_KEY, INPUT_MOVED);
    break;
  case ALLEGRO_EVENT_MOUSE_BUTTON_DOWN:
  {
    // Button events do not move the remembered position.
    const int key = static_cast<int>(event.mouse.button) == mPrimaryMouseButton ? MOUSE_LEFT_KEY : MOUSE_OTHER_KEY;
    mKeyStates[key] = true;
    fireBindings(key, INPUT_PRESSED);
    break;
  }
  case ALLEGRO_EVENT_MOUSE_BUTTON_UP:
  {
    // All non-primary buttons share one flag: releasing any of them stops
    // the held bindings of MOUSE_OTHER_KEY even if another is still down.
    const int key = static_cast<int>(event.mouse.button) == mPrimaryMouseButton ? MOUSE_LEFT_KEY : MOUSE_OTHER_KEY;
    mKeyStates[key] = false;
    fireBindings(key, INPUT_RELEASED);
    break;
  }
  default:
    // Character repeats and mouse enter/leave/warp change nothing; auto-repeat
    // therefore never fires INPUT_PRESSED again.
    break;
  }
}

void InputSystem::runHeldPass()
{
  // Messages are only queued here, never processed, so the table cannot
  // change during the walk.
  for (std::size_t i = 0; i < mBindings.size(); ++i)
  {
    const InputBinding binding = mBindings[i];
    if (binding.kind == INPUT_HELD && isKeyDown(binding.key))
      queueMessage(binding.messageType);
  }
}

void InputSystem::addBinding(int key, int kind, int type)
{
  const InputBinding binding{key, kind, type};
  // A duplicate entry would queue its message twice for one event.
  if (std::find(mBindings.begin(), mBindings.end(), binding) != mBindings.end())
    return;
  mBindings.push_back(binding);
}

void InputSystem::removeBindingsForKey(int key)
{
  mBindings.erase(std::remove_if(mBindings.begin(), mBindings.end(),
                                 [key](const InputBinding& b) { return b.key == key; }),
                  mBindings.end());
}

void InputSystem::fireBindings(int key, int kind)
{
  for (std::size_t i = 0; i < mBindings.size(); ++i)
  {
    const InputBinding binding = mBindings[i];
    if (binding.key == key && binding.kind == kind)
      queueMessage(binding.messageType);
  }
}

void InputSystem::bindLeftButtonForPlacement(bool hold)
{
  // Bindings of every kind are removed first; otherwise a switch from hold to press would leave
  // the held one firing as well.
  removeBindingsForKey(MOUSE_LEFT_KEY);
  addBinding(MOUSE_LEFT_KEY, hold ? INPUT_HELD : INPUT_PRESSED, CREATE_OBJECT_MESSAGE);
}

bool InputSystem::isKeyDown(int key) const
{
  // The range is checked before the array is read, so an unknown code counts as up.
  return key >= 0 && key < INPUT_KEY_COUNT && mKeyStates[key];
}

void InputSystem::queueMessage(int type)
{
  // Messages from keys also get the last known pointer position. A null result means there is
  // nothing to post.
  GameMessage* message =
      createMessageForType(type, Vector2D(static_cast<float>(mMouseX), static_cast<float>(mMouseY)));
  if (message != nullptr)
    postMessage(message);
}

void InputSystem::postMessage(GameMessage* message)
{
  // The manager given at construction comes first; otherwise the game's is looked up at each post.
  GameMessageManager* target = mpMessageManager;
  if (target == nullptr && gGame != nullptr)
    target = gGame->getMessageManager();
  if (target == nullptr)
  {
    // Nobody takes the message over, so it is freed here and does not leak.
    delete message;
    return;
  }
  target->addMessage(message, 0);
}
