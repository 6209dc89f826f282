// What the session's journal costs the frame loop: a minute of a session
// recorded into a journal file, a step per frame at about 60 frames a
// second with the jitter of a real clock, and actions at the pace of a user.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "BenchSupport.h"
#include "record/SessionRecorder.h"

namespace
{
constexpr int FRAMES_PER_MINUTE = 3600;
constexpr int REPETITIONS = 7;

// The session's own time: the recorder's clock follows the recorded steps,
// so it hands its lines over as often as it would in a live session.
double gSessionSeconds = 0.0;
double sessionClock() { return gSessionSeconds; }

// framesPerAction: an action every that many frames (1: a held placement,
// one a frame).
void runJournal(benchmark::State& state, int framesPerAction)
{
  std::size_t bytes = 0;
  std::uint32_t session = 0;
  for (auto _ : state)
  {
    const std::string folder = gRunFolder + "/journal-" + std::to_string(session++);
    std::mt19937 jitter(7);
    std::uniform_real_distribution<float> around(-0.0015f, 0.0015f);
    gSessionSeconds = 0.0;
    SessionRecorder recorder(sessionClock);
    recorder.openJournal(folder, 0);
    ConstantSet constants;
    recorder.onCommand(WorldCommand::takeConstants(constants));
    const auto begin = std::chrono::steady_clock::now();
    for (int frame = 0; frame < FRAMES_PER_MINUTE; ++frame)
    {
      if (frame % framesPerAction == 0)
        recorder.onCommand(WorldCommand::placeUnits(Vector2D(100.0f + static_cast<float>(frame % 1000), 350.5f), 5));
      const float dt = 1.0f / 60.0f + around(jitter);
      gSessionSeconds += dt;
      recorder.onCommand(WorldCommand::step(dt));
    }
    recorder.flush();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.SetIterationTime(seconds / FRAMES_PER_MINUTE);
    struct stat info{};
    if (::stat(recorder.getJournal().getPath().c_str(), &info) == 0)
      bytes = static_cast<std::size_t>(info.st_size);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  state.SetLabel("bytes_per_minute=" + std::to_string(bytes) + " actions_per_minute=" +
                 std::to_string(FRAMES_PER_MINUTE / framesPerAction));
}
} // namespace

void registerJournalBenchmarks()
{
  const std::pair<const char*, int> paces[] = {
      {"journal/action-every-2s", 120},
      {"journal/action-every-frame", 1},
  };
  for (const auto& pace : paces)
  {
    const int framesPerAction = pace.second;
    benchmark::RegisterBenchmark(pace.first,
                                 [framesPerAction](benchmark::State& state) { runJournal(state, framesPerAction); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(1)
        ->Repetitions(REPETITIONS)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
  }
}
