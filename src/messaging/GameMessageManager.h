#pragma once

#include <functional>
#include <list>
#include <mutex>

#include "foundation/Trackable.h"

class GameMessage;

// FIFO of pending messages. addMessage may be called from any thread (the
// constant watcher queues refresh messages); processMessagesForThisFrame and
// the destructor run on the main thread. The queue lock is never held while a
// message is processed, because process() may queue messages itself and takes
// the constant store's lock, which the watcher holds while it queues.
class GameMessageManager : public Trackable
{
public:
  // The clock returns milliseconds; by default it is the game's message timer.
  GameMessageManager();
  explicit GameMessageManager(std::function<double()> clock);
  ~GameMessageManager();
  GameMessageManager(const GameMessageManager&) = delete;
  GameMessageManager& operator=(const GameMessageManager&) = delete;

  void addMessage(GameMessage* message, int delay);
  void processMessagesForThisFrame();

  std::size_t getNumPendingMessages();

private:
  double readClock() const;

  std::list<GameMessage*> mMessages;
  std::mutex mMutex;
  std::function<double()> mClock;
};
