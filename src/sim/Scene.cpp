/*
 * Reads the line-based scene text into a list of actions and writes such a list back as text.
 * parseScene strips comments, splits each line into words and hands them to a LineParser, which
 * fills one SceneAction or reports the first problem with its name and line number. formatScene is
 * the reverse path and shares the table of erase modes with the parser, so both use the same
 * spelling.
 */
#include "sim/Scene.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "messaging/InteractionModes.h"

namespace
{
struct ModeName
{
  const char* name;
  int mode;
};

// Read by name when parsing and by value when formatting; a mode added here must also go into the
// error text of LineParser::parse, which spells the names out.
const ModeName MODE_NAMES[] = {
    {"ALL", ALL}, {"UNITS", UNITS}, {"ALL_CONCERNS", ALL_CONCERNS}, {"OBSTACLES", OBSTACLES}, {"INTERESTS", INTERESTS},
};

// Accepts the token only if strtof consumes all of it, so "12px" fails. The isfinite test is
// needed because strtof itself takes "inf" and "nan".
bool parseFloat(const std::string& token, float& value)
{
  if (token.empty())
    return false;
  // strtof sets errno on a range error but does not clear it on success, so a stale value would
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  value = std::strtof(token.c_str(), &end);
  return end == token.c_str() + token.size() && errno == 0 && std::isfinite(value);
}

bool parseInteger(const std::string& token, std::int64_t& value)
{
  if (token.empty())
    return false;
  errno = 0;
  char* end = nullptr;
  long long parsed = std::strtoll(token.c_str(), &end, 10);
  if (end != token.c_str() + token.size() || errno != 0)
    return false;
  value = parsed;
  return true;
}

// Parses the words of one non-empty line. The token list must hold at least one word, which
// parseScene ensures by skipping blank lines; name is kept by reference and must outlive the
// parser.
class LineParser
{
public:
  LineParser(const std::string& name, int lineNumber, std::vector<std::string> tokens)
      : mName(name), mLine(lineNumber), mTokens(std::move(tokens))
  {
  }

  bool parse(SceneAction& action, std::string& error)
  {
    // Index of the verb: 0 for "units 5 5 3", 2 for "at 10 units 5 5 3". Field positions below are
    // counted from it, so both forms share the same code.
    std::size_t at = 0;
    if (mTokens[0] == "at")
    {
      if (!integerField(1, "frame", action.frame, error))
        return false;
      if (action.frame < 1)
        return fail("the frame must be 1 or more, not " + mTokens[1], error);
      if (mTokens.size() < 3)
        return fail("'at' needs an action after the frame", error);
      at = 2;
    }
    const std::string& verb = mTokens[at];
    if (verb == "obstacle" || verb == "interest")
    {
      action.kind = verb == "obstacle" ? SceneAction::OBSTACLE : SceneAction::INTEREST;
      // expectFields must come first in the chain: floatField indexes the tokens without a bounds
      // check, and && stops before it when a field is missing.
      return expectFields(at, 2, error) && floatField(at + 1, "X", action.x, error) &&
             floatField(at + 2, "Y", action.y, error);
    }
    if (verb == "units")
    {
      action.kind = SceneAction::UNITS;
      if (!expectFields(at, 3, error) || !floatField(at + 1, "X", action.x, error) ||
          !floatField(at + 2, "Y", action.y, error) || !integerField(at + 3, "COUNT", action.count, error))
        return false;
      if (action.count < 0)
        return fail("COUNT must not be negative, not " + mTokens[at + 3], error);
      return true;
    }
    if (verb == "erase")
    {
      action.kind = SceneAction::ERASE;
      if (!expectFields(at, 3, error) || !floatField(at + 1, "X", action.x, error) ||
          !floatField(at + 2, "Y", action.y, error))
        return false;
      for (const ModeName& mode : MODE_NAMES)
      {
        if (mTokens[at + 3] == mode.name)
        {
          action.mode = mode.mode;
          return true;
        }
      }
      return fail("unknown erase mode '" + mTokens[at + 3] +
                      "' (expected ALL, UNITS, ALL_CONCERNS, OBSTACLES or INTERESTS)",
                  error);
    }
    if (verb == "reset")
    {
      action.kind = SceneAction::RESET;
      return expectFields(at, 0, error);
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
    // Words after the verb: "at 10 erase 5 5 ALL" has 6 tokens with the verb at 2, so 6 - 2 - 1 =
    // 3 fields.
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

  // Checks the index itself, unlike floatField, because the frame after "at" is read before any
  // field count has been checked.
  bool integerField(std::size_t index, const char* what, std::int64_t& value, std::string& error) const
  {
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
  // Actions gather in a local scene and reach the caller's only after the whole input has parsed,
  // so a failure in a late line leaves no partial list.
  Scene parsed;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line))
  {
    ++lineNumber;
    std::size_t hash = line.find('#');
    if (hash != std::string::npos)
      line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> tokens;
    std::string token;
    while (words >> token)
      tokens.push_back(token);
    if (tokens.empty())
      continue;
    SceneAction action;
    if (!LineParser(name, lineNumber, std::move(tokens)).parse(action, error))
    {
      scene = Scene();
      return false;
    }
    parsed.actions.push_back(action);
  }
  // getline ends the loop both at the end of input and on a stream failure; only bad() tells a
  // real read error from a normal end.
  if (in.bad())
  {
    error = name + ": read error";
    scene = Scene();
    return false;
  }
  scene = std::move(parsed);
  return true;
}

bool loadSceneFile(const std::string& path, Scene& scene, std::string& error)
{
  std::ifstream in(path);
  if (!in)
  {
    error = path + ": cannot open the scene file";
    return false;
  }
  return parseScene(in, path, scene, error);
}

std::string formatScene(const Scene& scene)
{
  std::ostringstream out;
  char number[64];
  auto put = [&](float v) {
    // Nine significant digits are enough for a float to survive the trip through decimal text
    // unchanged.
    std::snprintf(number, sizeof(number), " %.9g", static_cast<double>(v));
    out << number;
  };
  for (const SceneAction& action : scene.actions)
  {
    // Frame 1 is the parser's default, so its prefix can be left out without changing what is read
    // back.
    if (action.frame != 1)
      out << "at " << action.frame << ' ';
    switch (action.kind)
    {
    case SceneAction::OBSTACLE:
    case SceneAction::INTEREST:
      out << (action.kind == SceneAction::OBSTACLE ? "obstacle" : "interest");
      put(action.x);
      put(action.y);
      break;
    case SceneAction::UNITS:
      out << "units";
      put(action.x);
      put(action.y);
      out << ' ' << action.count;
      break;
    case SceneAction::ERASE:
      out << "erase";
      put(action.x);
      put(action.y);
      for (const ModeName& mode : MODE_NAMES)
        if (mode.mode == action.mode)
          out << ' ' << mode.name;
      break;
    case SceneAction::RESET:
      out << "reset";
      break;
    }
    out << '\n';
  }
  return out.str();
}
