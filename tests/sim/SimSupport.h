#pragma once

#include <map>
#include <sstream>
#include <string>

#include "sim/SceneRunner.h"
#include "sim/SceneTable.h"
#include "sim/SceneTimes.h"
#include "support/TempDir.h"

// Runs a scene in its own scratch folder (its ai_data.xml, the repository's
// assets) and returns the CSV the runner prints.
inline std::string runInFolder(const SceneSpec& spec, RunOptions options, RunSummary* summary = nullptr)
{
  TempDir dir;
  std::string error;
  if (!prepareRunFolder(dir.path().string(), spec.aiData, std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets", error))
    return "prepare failed: " + error;
  ScopedChdir inside(dir.path());
  options.visualize = options.visualize || spec.visualize;
  std::string csv;
  if (!runSceneToCsv(spec.scene, options, csv, error, summary))
    return "run failed: " + error;
  return csv;
}

// Renumbers the units by first appearance, so that two runs compare by what
// their units did whatever ids they were given.
inline std::string renumberUnits(const std::string& csv)
{
  std::istringstream in(csv);
  std::ostringstream out;
  std::map<std::string, int> ranks;
  std::string line;
  std::getline(in, line);
  out << line << '\n';
  while (std::getline(in, line))
  {
    std::size_t first = line.find(',');
    std::size_t second = line.find(',', first + 1);
    const std::string id = line.substr(first + 1, second - first - 1);
    auto inserted = ranks.emplace(id, static_cast<int>(ranks.size()) + 1);
    out << line.substr(0, first + 1) << inserted.first->second << line.substr(second) << '\n';
  }
  return out.str();
}

// The times of a scene given as text (the test fails if it does not parse).
inline SceneTimes timesOf(const char* text, float initialDt)
{
  Scene scene;
  std::istringstream in(text);
  std::string error;
  EXPECT_TRUE(parseScene(in, "times", scene, error)) << error;
  return SceneTimes(scene, initialDt);
}
