/*
 * Checks that setting a constant in the XML constants file changes that one value and leaves every
 * other byte alone. The first two tests edit strings in memory: one compares the whole text after
 * each edit, the other expects a refusal that leaves the text as it was. The last test works on a
 * scratch copy of the shipped ai_data.xml, writing a series of floats to the same file and reading
 * each back through the program's own reader. It then compares the file's identity, mode and full
 * content with what it started from.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "config/ConstantFile.h"
#include "config/ConstantFileEdit.h"
#include "config/ConstantTable.h"
#include "support/TempDir.h"

namespace
{
// The name must be one findConstant knows: the result is dereferenced without a check.
const ConstantEntry& entryNamed(const char* name) { return *findConstant(name); }

// Binary mode keeps line endings as they are, so that comparing two results compares the files
// byte for byte.
std::string readFile(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
} // namespace

// Each case: a file's text, the constant set, and the whole text expected
// after the edit: only the one value changes (or, missing, is added at the
// end of its element's tag), whatever else the file holds.
TEST(ConstantFileEdit, ChangesOnlyTheOneAttributeTheReaderReads)
{
  struct Case
  {
    const char* what;
    const char* name;
    std::string before;
    std::string after;
  };
  // A decoy ahead of the root: it holds the attribute both bare and inside a whole element, so a
  // plain text search for the name would edit the comment instead.
  const std::string comment = "<!-- DANGER_TOLERANCE=\"0.1\" <floats DANGER_TOLERANCE=\"0.2\"/> -->\n";
  // Every case writes 0.45, even the one for an int constant: the edit places the text it is given
  // and does not check it against the constant's type.
  const Case cases[] = {
      {"the shipped layout", "DANGER_TOLERANCE",
       "<?xml version=\"1.0\"?>\n" + comment +
           "<ai_data>\n  <floats DANGER_TOLERANCE=\"0.3\" INTEREST_MAX_DISTANCE=\"400.0\"/>\n"
           "  <ints NUMBER_OF_DIRECTIONS=\"16\" UNITS_TO_SPAWN_ON_CLICK=\"5\"/>\n</ai_data>\n",
       "<?xml version=\"1.0\"?>\n" + comment +
           "<ai_data>\n  <floats DANGER_TOLERANCE=\"0.45\" INTEREST_MAX_DISTANCE=\"400.0\"/>\n"
           "  <ints NUMBER_OF_DIRECTIONS=\"16\" UNITS_TO_SPAWN_ON_CLICK=\"5\"/>\n</ai_data>\n"},
      {"an int, single quotes, spaces around '='", "NUMBER_OF_DIRECTIONS",
       "<a><ints UNITS_TO_SPAWN_ON_CLICK='5'  NUMBER_OF_DIRECTIONS = '16' /></a>",
       "<a><ints UNITS_TO_SPAWN_ON_CLICK='5'  NUMBER_OF_DIRECTIONS = '0.45' /></a>"},
      {"a name that ends another name", "DANGER_TOLERANCE",
       "<a><floats MY_DANGER_TOLERANCE=\"1\" DANGER_TOLERANCE=\"2\"/></a>",
       "<a><floats MY_DANGER_TOLERANCE=\"1\" DANGER_TOLERANCE=\"0.45\"/></a>"},
      {"a missing attribute is added", "OBSTACLE_MAX_DISTANCE", "<a>\n<floats DANGER_TOLERANCE=\"2\"/>\n</a>",
       "<a>\n<floats DANGER_TOLERANCE=\"2\" OBSTACLE_MAX_DISTANCE=\"0.45\"/>\n</a>"},
      {"an element with content", "DANGER_TOLERANCE", "<a><floats x=\"a>b\">text</floats></a>",
       "<a><floats x=\"a>b\" DANGER_TOLERANCE=\"0.45\">text</floats></a>"},
      {"deeper and later elements are not the reader's", "DANGER_TOLERANCE",
       "<a><b><floats DANGER_TOLERANCE=\"1\"/></b><![CDATA[<floats DANGER_TOLERANCE=\"3\"/>]]>"
       "<floats DANGER_TOLERANCE=\"2\"/><floats DANGER_TOLERANCE=\"4\"/></a>",
       "<a><b><floats DANGER_TOLERANCE=\"1\"/></b><![CDATA[<floats DANGER_TOLERANCE=\"3\"/>]]>"
       "<floats DANGER_TOLERANCE=\"0.45\"/><floats DANGER_TOLERANCE=\"4\"/></a>"},
      {"a comment holding '>' before a commented-out element", "DANGER_TOLERANCE",
       "<a>\n  <!-- a > b; was: <floats DANGER_TOLERANCE=\"1\"/> -->\n  <floats DANGER_TOLERANCE=\"2\"/>\n</a>",
       "<a>\n  <!-- a > b; was: <floats DANGER_TOLERANCE=\"1\"/> -->\n  <floats DANGER_TOLERANCE=\"0.45\"/>\n</a>"},
  };
  for (const Case& c : cases)
  {
    // The edit works in place, so each case gets its own copy.
    std::string text = c.before;
    std::string error;
    ASSERT_TRUE(setConstantInText(text, entryNamed(c.name), "0.45", error)) << c.what << ": " << error;
    EXPECT_EQ(text, c.after) << c.what;
  }
}

TEST(ConstantFileEdit, RefusesTextWithoutThePlaceToWrite)
{
  // In order: no text at all, a root that exists only inside a comment, a root without a floats
  // element, floats after the root has closed, a tag cut off before its end, and a comment that
  // swallows the rest.
  const char* const texts[] = {
      "",
      "<!-- <a><floats DANGER_TOLERANCE=\"1\"/></a> -->",
      "<a><ints NUMBER_OF_DIRECTIONS=\"3\"/></a>",
      "<a/><floats DANGER_TOLERANCE=\"1\"/>",
      "<a><floats DANGER_TOLERANCE=\"1\"",
      "<!-- never closed <a><floats DANGER_TOLERANCE=\"1\"/></a>",
  };
  for (const char* before : texts)
  {
    std::string text = before;
    std::string error;
    EXPECT_FALSE(setConstantInText(text, entryNamed("DANGER_TOLERANCE"), "0.5", error)) << before;
    EXPECT_EQ(text, before);
    EXPECT_FALSE(error.empty());
  }
}

// The value written reads back as the very float (shortest form), and the
// file is replaced whole by a rename, its permissions kept and no scratch
// file left beside it.
TEST(ConstantFileEdit, TheFileReadsBackTheValueItWasGiven)
{
  TempDir dir;
  const std::filesystem::path path = dir.path() / "ai_data.xml";
  const std::string original = std::string(CONTEXTSTEER_SOURCE_DIR) + "/ai_data.xml";
  std::filesystem::copy_file(original, path);
  ::chmod(path.c_str(), 0640);
  struct stat before{};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  // The last value matters beyond the loop: it is what the file still holds when the whole text is
  // compared at the end.
  const float values[] = {0.45f, 0.1f + 0.2f, 1e-7f, 1234.5678f, 0.0f, -0.0f, 3.0e38f};
  for (float value : values)
  {
    const std::string text = formatConstantValue(value);
    std::string error;
    ASSERT_TRUE(writeConstantToFile(path.string(), entryNamed("DANGER_TOLERANCE"), text, error)) << error;
    std::map<std::string, float> floats;
    std::map<std::string, std::int32_t> ints;
    ASSERT_TRUE(readConstantFile(path.c_str(), floats, ints));
    const float read = floats["DANGER_TOLERANCE"];
    // Compares bits because == takes -0.0f and 0.0f as equal and would miss a lost sign.
    EXPECT_EQ(std::memcmp(&read, &value, sizeof(float)), 0) << text;
    EXPECT_EQ(ints["NUMBER_OF_DIRECTIONS"], 16);
  }
  EXPECT_EQ(formatConstantValue(0.45f), "0.45");
  struct stat after{};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a new file, not rewritten in place";
  // The mask drops the file type bits and keeps the permissions. A file newly created under the
  // common umask 022 would get 0644, so 0640 shows that the mode was carried over.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
  // Everything but the value is the shipped file's.
  std::string expected = readFile(original);
  const std::string shipped = "DANGER_TOLERANCE=\"0.3\"";
  // Relies on the shipped file holding exactly this text: otherwise find gives npos and replace
  // throws std::out_of_range. The new text is the shortest form of 3.0e38f.
  expected.replace(expected.find(shipped), shipped.size(), "DANGER_TOLERANCE=\"3e+38\"");
  EXPECT_EQ(readFile(path), expected);
}
