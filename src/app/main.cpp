#include <iostream>
#include <string>

#include "foundation/DebugLog.h"
#include "app/Game.h"
#include "foundation/MemoryTracker.h"
#include "app/PerformanceTracker.h"
#include "platform/Platform.h"
#include "app/Timer.h"

int main(int, char**)
{
  // At exit, after every static is gone, the tracker reports what is still
  // alive on standard output, on every way out of main.
  gMemoryTracker.setFinalReportStream(&std::cout);
  gPerformanceTracker = new PerformanceTracker();
  gPerformanceTracker->startTracking("init");

  gGame = new Game();
  if (gGame == nullptr || !gGame->init())
  {
    logError("Failed to intiailize Game object!");
    // Release what start-up managed to build, so that the final report of the
    // memory tracker shows no leak on this path either.
    if (gGame != nullptr)
    {
      gGame->cleanup();
      delete gGame;
      gGame = nullptr;
    }
    delete gPerformanceTracker;
    gPerformanceTracker = nullptr;
    return -1;
  }

  gPerformanceTracker->stopTracking("init");
  double initMS = gPerformanceTracker->getElapsedTime("init");
  char number[64];
  std::snprintf(number, sizeof(number), "%f", initMS);
  logMessage(std::string("Initialization took:") + number + "ms");

  Timer frameClock;
  frameClock.start();
  int state = gGame->getState();
  do
  {
    if (gGame->getState() == INITIALIZED)
      gGame->setState(RUNNING);
    gGame->getLoopTimer()->start();
    float totalSeconds = static_cast<float>(frameClock.getElapsedTime() / 1000.0);
    gGame->runFrame(totalSeconds);
    state = gGame->endFrame();
  } while (state != EXITING);

  gGame->cleanup();
  delete gGame;
  gGame = nullptr;

  delete gPerformanceTracker;
  gPerformanceTracker = nullptr;

  gMemoryTracker.reportAllocations();
  platform::waitForKey();
  return 0;
}
