/*
 * Drives the message queue with a clock supplied by the test, so due times are exact and nothing
 * has to wait. addMessage() stamps a message and takes ownership; processMessagesForThisFrame()
 * runs and deletes the due ones and leaves the others queued. Small message classes record what
 * ran in a log or counter. Later tests add messages from inside process() and from a second
 * thread, and destroy a queue that still holds some.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "messaging/GameMessage.h"
#include "messaging/GameMessageManager.h"
#include "foundation/MemoryTracker.h"

namespace
{
// Appends its label to a shared log when processed; counts destructions.
class LoggingMessage : public GameMessage
{
public:
  LoggingMessage(std::vector<std::string>* log, std::string label, int* destroyed = nullptr)
      : GameMessage(PLAYER_MOVETO_MESSAGE), mLog(log), mLabel(std::move(label)), mDestroyed(destroyed)
  {
  }
  ~LoggingMessage() override
  {
    if (mDestroyed != nullptr)
      ++*mDestroyed;
  }
  void process() override { mLog->push_back(mLabel); }

private:
  std::vector<std::string>* mLog;
  std::string mLabel;
  // Not owned. The counter has to outlive the message, so a fixture test with a local counter must
  // see its messages deleted before it returns: the fixture's manager is destroyed later.
  int* mDestroyed;
};

// A hand-driven message clock, in milliseconds.
class MessageManagerTest : public ::testing::Test
{
protected:
  double mNow = 1000.0;
  // The lambda reads mNow at each call, so assigning mNow moves the manager's time. mNow is
  // declared first and so holds 1000 before the manager is built.
  GameMessageManager mManager{[this] { return mNow; }};
  std::vector<std::string> mLog;
};

TEST_F(MessageManagerTest, EmptyPassDoesNothing)
{
  mManager.processMessagesForThisFrame();
  EXPECT_EQ(mManager.getNumPendingMessages(), 0u);
}

TEST_F(MessageManagerTest, ProcessesDueMessagesInQueueOrderAndDeletesThem)
{
  int destroyed = 0;
  mManager.addMessage(new LoggingMessage(&mLog, "first", &destroyed), 0);
  mManager.addMessage(new LoggingMessage(&mLog, "second", &destroyed), 0);
  mManager.addMessage(new LoggingMessage(&mLog, "third", &destroyed), 0);
  EXPECT_TRUE(mLog.empty());
  mManager.processMessagesForThisFrame();
  EXPECT_EQ(mLog, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(mManager.getNumPendingMessages(), 0u);
}

TEST_F(MessageManagerTest, StampsSubmissionAndScheduleFromTheClock)
{
  auto* now = new LoggingMessage(&mLog, "now");
  auto* later = new LoggingMessage(&mLog, "later");
  mManager.addMessage(now, 0);
  // The pointers may still be read because no pass has run; processing would delete both messages.
  EXPECT_EQ(now->getSubmittedTime(), 1000.0);
  EXPECT_EQ(now->getScheduledTime(), 1000.0);
  mManager.addMessage(later, 250);
  EXPECT_EQ(later->getSubmittedTime(), 1000.0);
  EXPECT_EQ(later->getScheduledTime(), 1250.0);
}

TEST_F(MessageManagerTest, MessagesNotYetDueStayInPlace)
{
  // Due at 1000 + 100 = 1100. It sits ahead of a due message, so the pass has to step over it
  // instead of stopping at the first one that is not due.
  mManager.addMessage(new LoggingMessage(&mLog, "late"), 100);
  mManager.addMessage(new LoggingMessage(&mLog, "now"), 0);
  mManager.processMessagesForThisFrame();
  EXPECT_EQ(mLog, std::vector<std::string>{"now"});
  EXPECT_EQ(mManager.getNumPendingMessages(), 1u);

  mNow = 1099.0;
  mManager.processMessagesForThisFrame();
  EXPECT_EQ(mManager.getNumPendingMessages(), 1u);

  mNow = 1100.0; // due exactly at its scheduled time
  mManager.addMessage(new LoggingMessage(&mLog, "after"), 0);
  mManager.processMessagesForThisFrame();
  // The waiting message kept its place in the queue, so it runs before the one added later.
  EXPECT_EQ(mLog, (std::vector<std::string>{"now", "late", "after"}));
}

// Queues another message from inside process(), as the first constant load
// does; the queue lock must not be held there.
class ChainingMessage : public GameMessage
{
public:
  ChainingMessage(GameMessageManager* manager, std::vector<std::string>* log, int delay)
      : GameMessage(PLAYER_MOVETO_MESSAGE), mManager(manager), mLog(log), mDelay(delay)
  {
  }
  void process() override
  {
    mLog->push_back("chain");
    mManager->addMessage(new LoggingMessage(mLog, "queued by chain"), mDelay);
  }

private:
  GameMessageManager* mManager;
  std::vector<std::string>* mLog;
  int mDelay;
};

TEST_F(MessageManagerTest, MessageQueuedDuringAPassRunsInItOnlyIfDueAtThePassClock)
{
  mManager.addMessage(new ChainingMessage(&mManager, &mLog, 0), 0);
  mManager.addMessage(new LoggingMessage(&mLog, "tail"), 0);
  mManager.processMessagesForThisFrame();
  // The clock did not move, so the new message was due and came after the tail.
  EXPECT_EQ(mLog, (std::vector<std::string>{"chain", "tail", "queued by chain"}));

  mLog.clear();
  // A delay of 1 schedules the chained message for 1001, so the pass at 1000 leaves it queued and
  // the pass at 1001 runs it.
  mManager.addMessage(new ChainingMessage(&mManager, &mLog, 1), 0);
  mManager.processMessagesForThisFrame();
  EXPECT_EQ(mLog, std::vector<std::string>{"chain"});
  EXPECT_EQ(mManager.getNumPendingMessages(), 1u);
  mNow += 1.0;
  mManager.processMessagesForThisFrame();
  EXPECT_EQ(mLog, (std::vector<std::string>{"chain", "queued by chain"}));
}

TEST(MessageManagerShutdown, DeletesQueuedMessagesWithoutProcessingThem)
{
  const std::size_t liveBefore = gMemoryTracker.getNumLiveAllocations();
  std::vector<std::string> log;
  int destroyed = 0;
  {
    GameMessageManager* manager = new GameMessageManager([] { return 0.0; });
    manager->addMessage(new LoggingMessage(&log, "a", &destroyed), 0);
    // With the clock fixed at 0, the first message is already due and this one is due at 5000; the
    // destructor has to delete both alike.
    manager->addMessage(new LoggingMessage(&log, "b", &destroyed), 5000);
    // The three are the manager and its two messages.
    EXPECT_EQ(gMemoryTracker.getNumLiveAllocations(), liveBefore + 3);
    delete manager;
  }
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(gMemoryTracker.getNumLiveAllocations(), liveBefore);
}

TEST(MessageManagerThreads, AppendsFromAnotherThreadDuringPassesAreNeverLost)
{
  std::vector<std::string> log;
  std::atomic<int> processed{0};
  class CountingMessage : public GameMessage
  {
  public:
    explicit CountingMessage(std::atomic<int>* counter) : GameMessage(REFRESH_AI_VALUES_MESSAGE), mCounter(counter) {}
    void process() override { ++*mCounter; }

  private:
    std::atomic<int>* mCounter;
  };

  // A clock fixed at 0 makes each message due as soon as it is added, so a pass can miss only
  // those appended too late for it.
  GameMessageManager manager([] { return 0.0; });
  constexpr int PER_THREAD = 2000;
  std::thread watcher([&] {
    for (int i = 0; i < PER_THREAD; ++i)
      manager.addMessage(new CountingMessage(&processed), 0);
  });
  for (int i = 0; i < PER_THREAD; ++i)
  {
    manager.addMessage(new CountingMessage(&processed), 0);
    manager.processMessagesForThisFrame();
  }
  watcher.join();
  // The watcher may have added messages after the loop's last pass. Once it is joined nothing more
  // can arrive, so this pass empties the queue.
  manager.processMessagesForThisFrame();
  EXPECT_EQ(processed.load(), 2 * PER_THREAD);
  EXPECT_EQ(manager.getNumPendingMessages(), 0u);
}
} // namespace
