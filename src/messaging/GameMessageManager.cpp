#include "messaging/GameMessageManager.h"

#include "app/Game.h"
#include "messaging/GameMessage.h"
#include "app/Timer.h"

GameMessageManager::GameMessageManager() {}

GameMessageManager::GameMessageManager(std::function<double()> clock) : mClock(std::move(clock)) {}

GameMessageManager::~GameMessageManager()
{
  std::list<GameMessage*> pending;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    pending.swap(mMessages);
  }
  for (GameMessage* message : pending)
    delete message;
}

double GameMessageManager::readClock() const
{
  if (mClock)
    return mClock();
  if (gGame != nullptr && gGame->getMessageTimer() != nullptr)
    return gGame->getMessageTimer()->getElapsedTime();
  // Without a game the counter's absolute time serves, as the game's
  // never-started message timer would give it.
  static const Timer sFallbackClock;
  return sFallbackClock.getElapsedTime();
}

void GameMessageManager::addMessage(GameMessage* message, int delay)
{
  if (message == nullptr)
    return;
  double now = readClock();
  message->mSubmittedTime = now;
  message->mScheduledTime = now + delay;
  std::lock_guard<std::mutex> lock(mMutex);
  mMessages.push_back(message);
}

void GameMessageManager::processMessagesForThisFrame()
{
  double now = readClock();
  std::unique_lock<std::mutex> lock(mMutex);
  auto it = mMessages.begin();
  while (it != mMessages.end())
  {
    GameMessage* message = *it;
    if (now >= message->mScheduledTime)
    {
      // The node stays linked while the message runs without the lock, so a
      // message appended meanwhile (by process() itself or by the watcher)
      // follows it in this walk. Only this thread ever unlinks nodes.
      lock.unlock();
      message->process();
      delete message;
      lock.lock();
      it = mMessages.erase(it);
    }
    else
    {
      ++it;
    }
  }
}

std::size_t GameMessageManager::getNumPendingMessages()
{
  std::lock_guard<std::mutex> lock(mMutex);
  return mMessages.size();
}
