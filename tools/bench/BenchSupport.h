#pragma once

#include <string>

#include <benchmark/benchmark.h>

#include "sim/SceneTable.h"

// The scratch folder of this benchmark run (made by main, removed at exit).
extern std::string gRunFolder;

// Every scene runs in a scratch folder holding its ai_data.xml and a link to
// the repository's assets; this makes that folder the working directory.
bool enterRunFolder(const SceneSpec& spec, std::string& error);
// The table's crowd scene in spec, its run folder entered; on failure the
// benchmark is skipped with the reason and this returns false.
bool enterCrowd(benchmark::State& state, SceneSpec& spec);

// The frame benchmarks: the real windowed Game, phase by phase.
void registerFrameBenchmarks();

// One core's most lane operations a second at each instruction-set level:
// multiplications and additions, and divisions.
void registerPeakBenchmarks();

// Capturing and restoring the crowd scene's world.
void registerWorldBenchmarks();

// What the session's journal costs a frame, and its bytes per minute.
void registerJournalBenchmarks();
// Seeking in a ten-minute run of the crowd scene: keyframe memory, seek time.
void registerReplayBenchmarks();
// Where a step of crowd spends its time, phase by phase, at each level.
void registerPhaseBenchmarks();

// The facing angle of 5000 velocities: the library's atan2 and headings()
// at each instruction-set level, nanoseconds per value.
void registerFacingBenchmarks();
