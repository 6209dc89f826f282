/*
 * Keeps one heap-allocated stopwatch per name. Starting looks the name up and creates the timer
 * when missing; stopping and reading only look it up, so an unknown name leaves the map unchanged.
 */
#include "app/PerformanceTracker.h"

#include "app/Timer.h"

PerformanceTracker* gPerformanceTracker = nullptr;

PerformanceTracker::~PerformanceTracker()
{
  for (auto& entry : mTimers)
  {
    delete entry.second;
    entry.second = nullptr;
  }
  mTimers.clear();
}

void PerformanceTracker::startTracking(const std::string& trackerName)
{
  auto it = mTimers.find(trackerName);
  Timer* timer = nullptr;
  if (it == mTimers.end())
  {
    timer = new Timer();
    if (timer == nullptr)
      return;
    timer->start();
    mTimers[trackerName] = timer;
  }
  else
  {
    timer = it->second;
  }
  // No effect on a timer just created, since start() has already unpaused it.
  timer->pause(false);
}

void PerformanceTracker::stopTracking(const std::string& trackerName)
{
  auto it = mTimers.find(trackerName);
  if (it != mTimers.end())
    it->second->pause(true);
}

double PerformanceTracker::getElapsedTime(const std::string& trackerName) const
{
  auto it = mTimers.find(trackerName);
  if (it == mTimers.end())
    return 0.0;
  return it->second->getElapsedTime();
}
