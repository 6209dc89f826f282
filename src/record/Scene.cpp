/*
 * Turns the text form of a scene into a list of timed world commands and back. parseScene cuts
 * comments, splits each line into words and hands them to a LineParser, which fills one SceneEntry
 * or, for a frames line, the scene itself. The first bad line stops the reading with a message
 * naming source and line, and the caller gets an empty scene. formatScene writes the same grammar,
 * with enough digits for a finite float to read back unchanged, so a new verb needs a case in both
 * directions.
 */
#include "record/Scene.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "config/ConstantTable.h"
#include "messaging/InteractionModes.h"

namespace
{
struct ModeName
{
  const char* name;
  int mode;
};

// Used in both directions, by the parser to find the mode and by formatSceneEntry to find the
// name. Names are compared with case.
const ModeName MODE_NAMES[] = {
    {"ALL", ALL}, {"UNITS", UNITS}, {"ALL_CONCERNS", ALL_CONCERNS}, {"OBSTACLES", OBSTACLES}, {"INTERESTS", INTERESTS},
};

bool parseFloat(const std::string& token, float& value)
{
  if (token.empty())
    return false;
  // strtof sets errno on a range error but does not clear it, so an old error would refuse a good
  // number. The end test refuses text such as "1.5x", and "1e999" fails as out of range.
  errno = 0;
  char* end = nullptr;
  value = std::strtof(token.c_str(), &end);
  return end == token.c_str() + token.size() && errno == 0 && std::isfinite(value);
}

// A constant's value as the scene wrote it: the whole token a number, NaN and
// infinities included, since ai_data.xml can give those too.
bool parseConstantFloat(const std::string& token, float& value)
{
  if (token.empty())
    return false;
  // errno is not looked at, unlike in parseFloat: "1e999" is accepted here and becomes infinity.
  char* end = nullptr;
  value = std::strtof(token.c_str(), &end);
  return end == token.c_str() + token.size();
}

// No line of a scene needs more; longer ones are garbage.
constexpr std::size_t MAX_LINE_LENGTH = 4096;

// How many constants a "constants" line gives, in words ("five"), for its
// messages.
std::string constantCountInWords()
{
  static const char* const WORDS[] = {"no",  "one", "two",   "three", "four",   "five",  "six",
                                      "seven", "eight", "nine", "ten", "eleven", "twelve"};
  // The words cover 0 to 12; a larger count is written in digits instead of reading past the
  // array.
  return REQUIRED_CONSTANT_COUNT < std::size(WORDS) ? WORDS[REQUIRED_CONSTANT_COUNT]
                                                   : std::to_string(REQUIRED_CONSTANT_COUNT);
}

bool parseInteger(const std::string& token, std::int64_t& value)
{
  if (token.empty())
    return false;
  errno = 0;
  char* end = nullptr;
  // Base 10 is fixed, so "010" is 10 and "0x10" is refused, because reading stops at the x.
  long long parsed = std::strtoll(token.c_str(), &end, 10);
  if (end != token.c_str() + token.size() || errno != 0)
    return false;
  value = parsed;
  return true;
}

// Parses the words of one line. It needs at least one token, and it keeps only a reference to the
// name, which must outlive it.
class LineParser
{
public:
  LineParser(const std::string& name, int lineNumber, std::vector<std::string> tokens)
      : mName(name), mLine(lineNumber), mTokens(std::move(tokens))
  {
  }

  bool parse(SceneEntry& entry, Scene& scene, bool& isCommand, std::string& error)
  {
    isCommand = true;
    WorldCommand& command = entry.command;
    // The index of the verb; its fields are counted from there. In "at 30 units 1 2 5" it becomes
    // 2 and the fields are tokens 3 to 5; without the prefix it stays 0.
    std::size_t at = 0;
    // Tested before "at", so a frames line takes no frame prefix: "at 5 frames 10" ends as an
    // unknown action. If there are several frames lines, the last one counts.
    if (mTokens[0] == "frames")
    {
      isCommand = false;
      std::int64_t frames = 0;
      if (!expectFields(0, 1, error) || !integerField(1, "N", frames, error))
        return false;
      if (frames < 0)
        return fail("N must not be negative, not " + mTokens[1], error);
      scene.frames = frames;
      return true;
    }
    if (mTokens[0] == "at")
    {
      if (!integerField(1, "frame", entry.frame, error))
        return false;
      if (entry.frame < 1)
        return fail("the frame must be 1 or more, not " + mTokens[1], error);
      if (mTokens.size() < 3)
        return fail("'at' needs an action after the frame", error);
      at = 2;
    }
    const std::string& verb = mTokens[at];
    if (verb == "obstacle" || verb == "interest")
    {
      command.kind = verb == "obstacle" ? WorldCommand::PLACE_OBSTACLE : WorldCommand::PLACE_INTEREST;
      // The count is checked first because floatField indexes the tokens without a bounds test;
      // the order of the && operands matters.
      return expectFields(at, 2, error) && floatField(at + 1, "X", command.pos.x, error) &&
             floatField(at + 2, "Y", command.pos.y, error);
    }
    if (verb == "units")
    {
      command.kind = WorldCommand::PLACE_UNITS;
      if (!expectFields(at, 3, error) || !floatField(at + 1, "X", command.pos.x, error) ||
          !floatField(at + 2, "Y", command.pos.y, error) || !integerField(at + 3, "COUNT", command.count, error))
        return false;
      if (command.count < 0)
        return fail("COUNT must not be negative, not " + mTokens[at + 3], error);
      return true;
    }
    if (verb == "erase")
    {
      command.kind = WorldCommand::ERASE;
      if (!expectFields(at, 3, error) || !floatField(at + 1, "X", command.pos.x, error) ||
          !floatField(at + 2, "Y", command.pos.y, error))
        return false;
      for (const ModeName& mode : MODE_NAMES)
      {
        if (mTokens[at + 3] == mode.name)
        {
          command.mode = mode.mode;
          return true;
        }
      }
      return fail("unknown erase mode '" + mTokens[at + 3] +
                      "' (expected ALL, UNITS, ALL_CONCERNS, OBSTACLES or INTERESTS)",
                  error);
    }
    if (verb == "reset" || verb == "refresh")
    {
      command.kind = verb == "reset" ? WorldCommand::RESET : WorldCommand::REFRESH;
      return expectFields(at, 0, error);
    }
    if (verb == "dt")
    {
      command.kind = WorldCommand::STEP;
      if (!expectFields(at, 1, error) || !floatField(at + 1, "SECONDS", command.dt, error))
        return false;
      // Both ends are allowed, so a step of 0 is valid. The message spells the limit out and has
      // to be changed together with MAX_SCENE_DT.
      if (!(command.dt >= 0.0f && command.dt <= MAX_SCENE_DT))
        return fail("SECONDS must be from 0 to 3600, not " + mTokens[at + 1], error);
      return true;
    }
    if (verb == "delete_units_randomly")
    {
      command.kind = WorldCommand::DELETE_UNITS_RANDOMLY;
      if (!expectFields(at, 1, error) || !integerField(at + 1, "DRAWS", command.count, error))
        return false;
      if (command.count < 0)
        return fail("DRAWS must not be negative, not " + mTokens[at + 1], error);
      return true;
    }
    if (verb == "constants")
    {
      command.kind = WorldCommand::CONSTANTS;
      // The required constants, then any of the optional ones.
      const std::size_t have = mTokens.size() - at - 1;
      // Clamps the number of fields to demand, so that expectFields words the error. If 5
      // constants were required and 7 known, 3 given fields would be told that 5 are needed, 6
      // would pass, and with 9 the eighth would be reported as unexpected.
      const std::size_t fields = std::min(std::max(have, REQUIRED_CONSTANT_COUNT), CONSTANT_COUNT);
      return expectFields(at, fields, error) && constantsFields(at + 1, fields, command.constants, error);
    }
    return fail("unknown action '" + verb + "'", error);
  }

private:
  bool fail(const std::string& what, std::string& error) const
  {
    error = mName + ":" + std::to_string(mLine) + ": " + what;
    return false;
  }

  bool expectFields(std::size_t verbAt, std::size_t fields, std::string& error) const
  {
    // For "obstacle 1 2 3" this is 3 where 2 are wanted, and the token named as unexpected is the
    // one at index 3.
    std::size_t have = mTokens.size() - verbAt - 1;
    if (have < fields)
      return fail("'" + mTokens[verbAt] + "' needs " + std::to_string(fields) + " fields, found " +
                      std::to_string(have),
                  error);
    if (have > fields)
      return fail("unexpected '" + mTokens[verbAt + fields + 1] + "' after '" + mTokens[verbAt] + "'", error);
    return true;
  }

  bool floatField(std::size_t index, const char* what, float& value, std::string& error) const
  {
    if (!parseFloat(mTokens[index], value))
      return fail(std::string(what) + " is not a finite number: '" + mTokens[index] + "'", error);
    return true;
  }

  // NAME=VALUE for each required constant of the table and any optional
  // ones, each name once; an optional one not given is 0.
  bool constantsFields(std::size_t first, std::size_t fields, ConstantSet& set, std::string& error) const
  {
    bool seen[CONSTANT_COUNT] = {};
    for (std::size_t index = first; index < first + fields; ++index)
    {
      const std::string& token = mTokens[index];
      const std::size_t equals = token.find('=');
      // Without a '=' this is the whole token, and the lookup below is skipped so that the token
      // is refused.
      const std::string name = token.substr(0, equals);
      const ConstantEntry* entry = equals != std::string::npos ? findConstant(name) : nullptr;
      if (entry == nullptr)
        return fail("expected NAME=VALUE with one of the " + constantCountInWords() + " constants, not '" + token +
                        "'",
                    error);
      // The distance from the start of the table is the index into seen, so findConstant has to
      // return a pointer into CONSTANT_TABLE itself.
      const std::size_t which = static_cast<std::size_t>(entry - CONSTANT_TABLE);
      if (seen[which])
        return fail(name + " is given twice", error);
      seen[which] = true;
      const std::string text = token.substr(equals + 1);
      if (!entry->isInt())
      {
        float value = 0.0f;
        if (!parseConstantFloat(text, value))
          return fail(name + " is not a number: '" + text + "'", error);
        // The table entry holds a pointer to member, so this loop can fill a field of the set
        // without knowing its name.
        set.*entry->floatMember = value;
      }
      else
      {
        std::int64_t value = 0;
        // Read as 64 bits first, so a value such as 3000000000 is refused instead of being cut to
        // 32 bits.
        if (!parseInteger(text, value) || value < INT32_MIN || value > INT32_MAX)
          return fail(name + " is not a 32-bit whole number: '" + text + "'", error);
        set.*entry->intMember = static_cast<std::int32_t>(value);
      }
    }
    // The field count alone does not prove that the required constants are there, since an
    // optional one may stand in the place of a missing one.
    for (std::size_t which = 0; which < CONSTANT_COUNT; ++which)
      if (!seen[which] && !CONSTANT_TABLE[which].isOptional())
        return fail(std::string("'constants' lacks ") + CONSTANT_TABLE[which].name, error);
    return true;
  }

  bool integerField(std::size_t index, const char* what, std::int64_t& value, std::string& error) const
  {
    // Has its own bounds test because the "at" branch calls it before any count is checked: a lone
    // "at" gives "missing frame".
    if (index >= mTokens.size())
      return fail(std::string("missing ") + what, error);
    if (!parseInteger(mTokens[index], value))
      return fail(std::string(what) + " is not a whole number: '" + mTokens[index] + "'", error);
    return true;
  }

  const std::string& mName;
  int mLine;
  std::vector<std::string> mTokens;
};
} // namespace

bool parseScene(std::istream& in, const std::string& name, Scene& scene, std::string& error)
{
  // Filled apart from the caller's scene and moved over only at the end, so no half-read scene
  // gets out.
  Scene parsed;
  std::string line;
  int lineNumber = 0;
  bool journal = false;
  while (std::getline(in, line))
  {
    ++lineNumber;
    // getline stops at the end of the input without a line end only on the
    // last line.
    const bool hasLineEnd = !in.eof();
    // The mark is looked for in the first line only and before comments are cut. The sizeof less 1
    // leaves out the terminating zero, so JOURNAL_MARK must stay a character array, not a pointer.
    if (lineNumber == 1)
      journal = hasLineEnd && line.compare(0, sizeof(JOURNAL_MARK) - 1, JOURNAL_MARK) == 0;
    else if (journal && !hasLineEnd)
    {
      // The cut line is dropped even if it would parse: "units 1 2 50" cut short could read as
      // "units 1 2 5". In a scene that is not a journal, a last line without a line end is parsed
      // as usual.
      parsed.cutLine = lineNumber;
      break;
    }
    // Measured with the comment still in place, so a long comment counts too; exactly 4096
    // characters are still accepted.
    if (line.size() > MAX_LINE_LENGTH)
    {
      error = name + ":" + std::to_string(lineNumber) + ": the line is longer than " +
              std::to_string(MAX_LINE_LENGTH) + " characters";
      scene = Scene();
      return false;
    }
    std::size_t hash = line.find('#');
    if (hash != std::string::npos)
      line.erase(hash);
    // Splitting at white space also drops the carriage return of files with Windows line ends.
    std::istringstream words(line);
    std::vector<std::string> tokens;
    std::string token;
    while (words >> token)
      tokens.push_back(token);
    // Blank and comment lines end here, which also guarantees LineParser its first token.
    if (tokens.empty())
      continue;
    SceneEntry entry;
    bool isCommand = true;
    if (!LineParser(name, lineNumber, std::move(tokens)).parse(entry, parsed, isCommand, error))
    {
      scene = Scene();
      return false;
    }
    if (isCommand)
      parsed.actions.push_back(entry);
  }
  // getline stops in the same way at the end of the input and on a failed read; only bad() tells a
  // broken read from a complete one.
  if (in.bad())
  {
    error = name + ": read error";
    scene = Scene();
    return false;
  }
  scene = std::move(parsed);
  return true;
}

std::string describeCutLine(const std::string& name, const Scene& scene)
{
  // Lines are counted from 1, so 0 is free to mean that nothing was cut.
  if (scene.cutLine == 0)
    return std::string();
  return name + ":" + std::to_string(scene.cutLine) +
         ": the journal ends in the middle of this line (cut while it was written); replayed up to the line "
         "before it";
}

bool loadSceneFile(const std::string& path, Scene& scene, std::string& error)
{
  std::ifstream in(path);
  if (!in)
  {
    // Unlike a parse error, a file that cannot be opened leaves scene as it was.
    error = path + ": cannot open the scene file";
    return false;
  }
  return parseScene(in, path, scene, error);
}

std::string formatSceneEntry(const SceneEntry& entry)
{
  const WorldCommand& command = entry.command;
  std::ostringstream out;
  char number[64];
  auto put = [&](float v) {
    // Nine significant digits are enough to give back the same float: 0.1f is written as
    // 0.100000001.
    std::snprintf(number, sizeof(number), " %.9g", static_cast<double>(v));
    out << number;
  };
  // Frame 1 is left out, so such a line reads back right only as long as a new SceneEntry starts
  // with frame 1.
  if (entry.frame != 1)
    out << "at " << entry.frame << ' ';
  switch (command.kind)
  {
  case WorldCommand::PLACE_OBSTACLE:
  case WorldCommand::PLACE_INTEREST:
    out << (command.kind == WorldCommand::PLACE_OBSTACLE ? "obstacle" : "interest");
    put(command.pos.x);
    put(command.pos.y);
    break;
  case WorldCommand::PLACE_UNITS:
    out << "units";
    put(command.pos.x);
    put(command.pos.y);
    out << ' ' << command.count;
    break;
  case WorldCommand::ERASE:
    out << "erase";
    put(command.pos.x);
    put(command.pos.y);
    // A mode needs a name in MODE_NAMES to be read back, since the parser demands all three fields
    // after "erase".
    for (const ModeName& mode : MODE_NAMES)
      if (mode.mode == command.mode)
        out << ' ' << mode.name;
    break;
  case WorldCommand::RESET:
    out << "reset";
    break;
  case WorldCommand::REFRESH:
    out << "refresh";
    break;
  case WorldCommand::STEP:
    out << "dt";
    put(command.dt);
    break;
  case WorldCommand::DELETE_UNITS_RANDOMLY:
    out << "delete_units_randomly " << command.count;
    break;
  case WorldCommand::CONSTANTS:
  {
    out << "constants";
    for (const ConstantEntry& constant : CONSTANT_TABLE)
    {
      // Whatever is skipped here has to be optional, because constantsFields refuses a line that
      // lacks a required constant.
      if (isLeftOut(constant, command.constants))
        continue;
      out << ' ' << constant.name << '=';
      if (constant.isInt())
        out << command.constants.*constant.intMember;
      else
      {
        // Formatted here and not with put, whose leading space would split NAME=VALUE into two
        // tokens. NaN and infinity come out as words that parseConstantFloat reads again.
        std::snprintf(number, sizeof(number), "%.9g", static_cast<double>(command.constants.*constant.floatMember));
        out << number;
      }
    }
    break;
  }
  }
  return out.str();
}

std::string formatScene(const Scene& scene)
{
  std::string text;
  for (const SceneEntry& entry : scene.actions)
  {
    text += formatSceneEntry(entry);
    text += '\n';
  }
  // A negative count means that no frames line is wanted; 0 is a real count and is written.
  if (scene.frames >= 0)
    text += "frames " + std::to_string(scene.frames) + '\n';
  return text;
}

bool Scene::hasConstants() const
{
  for (const SceneEntry& entry : actions)
    if (entry.command.kind == WorldCommand::CONSTANTS)
      return true;
  return false;
}
