#pragma once

#include <map>
#include <string>

#include "foundation/Trackable.h"

class Timer;

// Named stopwatches; each Timer is tracked and owned here.
class PerformanceTracker : public Trackable
{
public:
  PerformanceTracker() = default;
  ~PerformanceTracker();
  PerformanceTracker(const PerformanceTracker&) = delete;
  PerformanceTracker& operator=(const PerformanceTracker&) = delete;

  // Creates and starts the timer on first use; resumes a stopped one.
  void startTracking(const std::string& trackerName);
  void stopTracking(const std::string& trackerName);
  // 0.0 for a name that was never tracked.
  double getElapsedTime(const std::string& trackerName) const;

private:
  std::map<std::string, Timer*> mTimers;
};

extern PerformanceTracker* gPerformanceTracker;
