/*
 * Feeds the input bytes to the scene parser and checks what follows. A refused input ends once its
 * message and the scene left behind are checked. An accepted one is written out and reread, cut
 * down to small limits, then run twice, batched path first and reference path second, and the two
 * CSV texts are compared without unit ids. start has to come first, since it puts the pictures and
 * constants into the working folder.
 */
#include "SceneFileCase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FuzzCaseSupport.h"
#include "app/Game.h"
#include "record/Scene.h"
#include "sim/SceneRunner.h"
#include "steering/DirectionSet.h"

namespace
{
const char* const SHIPPED_AI_DATA =
    "<ai_data>\n  <floats DANGER_TOLERANCE=\"0.3\" INTEREST_MAX_DISTANCE=\"400.0\" OBSTACLE_MAX_DISTANCE=\"160.0\"/>\n"
    "  <ints NUMBER_OF_DIRECTIONS=\"16\" UNITS_TO_SPAWN_ON_CLICK=\"5\"/>\n</ai_data>\n";

// Accepts two shapes: "fuzz.scene: read error" exactly, or the name, at least one digit and ": ".
// So "fuzz.scene:12: text" passes, while "fuzz.scene:: text" fails because no digit was passed
// over.
bool startsWithFileAndLine(const std::string& error)
{
  const std::string prefix = "fuzz.scene:";
  if (error.compare(0, prefix.size(), prefix) != 0)
    return false;
  if (error == prefix.substr(0, prefix.size() - 1) + ": read error")
    return true;
  std::size_t at = prefix.size();
  const std::size_t digits = at;
  while (at < error.size() && error[at] >= '0' && error[at] <= '9')
    ++at;
  return at > digits && error.compare(at, 2, ": ") == 0;
}

// Checks every row of the CSV and returns it without the id column (the two
// runs of one input in one process number their units apart).
std::string checkRows(const std::string& csv, std::size_t& rows, std::string& failure)
{
  std::istringstream in(csv);
  std::string line;
  std::string withoutIds;
  // The first line is the column header, so it is dropped unchecked.
  std::getline(in, line);
  while (std::getline(in, line))
  {
    double v[7] = {0, 0, 0, 0, 0, 0, 0};
    std::istringstream fields(line);
    std::string field;
    int n = 0;
    // A short row leaves n below 7 and fails. Text after the seventh field is not parsed here, but
    // it stays in the returned row and so still counts in the comparison.
    while (n < 7 && std::getline(fields, field, ','))
      v[n++] = std::strtod(field.c_str(), nullptr);
    const bool finite = std::isfinite(v[2]) && std::isfinite(v[3]) && std::isfinite(v[4]) && std::isfinite(v[5]) &&
                        std::isfinite(v[6]);
    const bool inside = v[2] >= 0.0 && v[2] <= DISPLAY_WIDTH && v[3] >= 0.0 && v[3] <= DISPLAY_HEIGHT;
    if (n != 7 || !finite || !inside)
    {
      failure = "bad unit row: " + line;
      return std::string();
    }
    const std::size_t first = line.find(',');
    const std::size_t second = line.find(',', first + 1);
    // The tail starts at the second comma, so "4,17,600,350" becomes "4,600,350".
    withoutIds += line.substr(0, first) + line.substr(second) + "\n";
    ++rows;
  }
  return withoutIds;
}
} // namespace

bool SceneFileCase::start(const std::string& assetsFolder, std::string& error)
{
  if (!linkAssetsFolder(assetsFolder, error))
    return false;
  std::ofstream("ai_data.xml") << SHIPPED_AI_DATA;
  return true;
}

std::string SceneFileCase::run(const std::uint8_t* data, std::size_t size, Stats* stats)
{
  Stats local;
  Stats& s = stats != nullptr ? *stats : local;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  Scene scene;
  std::string error;
  if (!parseScene(in, "fuzz.scene", scene, error))
  {
    if (!startsWithFileAndLine(error))
      return "a refused scene's message names no file and line: " + error;
    // Both must still hold their starting values, so a failure partway through may not leave
    // earlier lines' actions behind.
    if (!scene.actions.empty() || scene.frames != -1)
      return "a refused scene was left half-read";
    return std::string();
  }
  s.parsed = true;

  const std::string text = formatScene(scene);
  std::istringstream again(text);
  Scene reread;
  if (!parseScene(again, "written.scene", reread, error))
    return "the written scene does not read back: " + error;
  // Comparing the two texts avoids needing an equality test for scenes.
  if (formatScene(reread) != text)
    return "the written scene reads back to a different scene";

  Scene bounded;
  for (SceneEntry entry : scene.actions)
  {
    if (bounded.actions.size() == MAX_ACTIONS)
      break;
    // Frames count from 1, hence the shift before and after the remainder: 6 stays 6, 7 becomes 1
    // and 100 becomes 4.
    entry.frame = (entry.frame - 1) % MAX_FRAMES + 1;
    if (entry.command.kind == WorldCommand::PLACE_UNITS)
      entry.command.count = std::min(entry.command.count, MAX_BURST);
    if (entry.command.kind == WorldCommand::DELETE_UNITS_RANDOMLY)
      entry.command.count = std::min(entry.command.count, MAX_RANDOM_DRAWS);
    bounded.actions.push_back(entry);
  }
  // A negative count means the scene set none, so it gets the full MAX_FRAMES.
  bounded.frames = scene.frames < 0 ? MAX_FRAMES : std::min(scene.frames, MAX_FRAMES);

  std::string previous;
  // The order matters: the batched rows must be in previous when the reference pass compares
  // against them.
  for (SteeringPath path : {SteeringPath::OPTIMIZED, SteeringPath::REFERENCE})
  {
    // As in a fresh process: the direction set is built by the first steering.
    buildDirections(0);
    RunOptions options;
    options.frames = bounded.frames;
    options.every = 1;
    options.path = path;
    options.threads = 2;
    // With the lowest threshold, even a world of a few units can be split between the two threads.
    options.minimumSplitWork = 1;
    std::string csv;
    if (!runSceneToCsv(bounded, options, csv, error))
      return "the run did not start: " + error;
    std::string failure;
    std::size_t rows = 0;
    const std::string withoutIds = checkRows(csv, rows, failure);
    if (!failure.empty())
      return std::string(path == SteeringPath::REFERENCE ? "reference: " : "batched: ") + failure;
    if (path == SteeringPath::OPTIMIZED)
      s.rows = rows;
    else if (withoutIds != previous)
      return "the batched and the reference step differ";
    previous = withoutIds;
  }
  return std::string();
}
