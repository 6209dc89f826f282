/*
 * Edits one constant by scanning the XML text for tags instead of parsing and re-serialising it,
 * which leaves the other bytes alone. The scan steps from '<' to '<', skips what is not an
 * element, and tracks nesting depth to find the right element directly under the root. The
 * attribute's value is then replaced, or the attribute inserted. Saving reads the file, applies
 * that edit in memory, and only then writes a temporary file and renames it over the original.
 */
#include "config/ConstantFileEdit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "config/ConstantTable.h"

namespace
{
bool isNameChar(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == ':';
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where a start tag's parts are: [open, close) is "<name ... >" or "... />".
struct Tag
{
  std::size_t open = 0;
  // One past the last character of the name, where the attribute search begins.
  std::size_t nameEnd = 0;
  std::size_t close = 0; // one past '>'
  bool selfClosing = false;
  bool isEnd = false;    // "</name>"
  std::string name;
};

// Skips what is not an element at `at` ('<' there): comments, the
// declaration, processing instructions, DOCTYPE and CDATA. Returns the
// position after it, npos when unclosed, or `at` when it is an element tag.
std::size_t skipNonElement(const std::string& text, std::size_t at)
{
  // Gives the position just past the terminator, or npos when it does not occur.
  auto after = [&](const char* end) {
    const std::size_t found = text.find(end, at);
    return found == std::string::npos ? std::string::npos : found + std::strlen(end);
  };
  // Comments and CDATA also begin with "<!", so they are tested before the general case, which
  // would end them at their first '>'.
  if (text.compare(at, 4, "<!--") == 0)
    return after("-->");
  if (text.compare(at, 9, "<![CDATA[") == 0)
    return after("]]>");
  if (text.compare(at, 2, "<?") == 0)
    return after("?>");
  if (text.compare(at, 2, "<!") == 0)
    return after(">");
  return at;
}

// Reads the tag at `at` ('<' there); quoted values may hold '>'.
bool readTag(const std::string& text, std::size_t at, Tag& tag)
{
  tag = Tag();
  tag.open = at;
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '/')
  {
    tag.isEnd = true;
    ++i;
  }
  const std::size_t nameStart = i;
  while (i < text.size() && isNameChar(text[i]))
    ++i;
  tag.name = text.substr(nameStart, i - nameStart);
  tag.nameEnd = i;
  // Holds the quote character that opened the current value, or 0 outside quotes; the other kind
  // of quote inside a value is ordinary text.
  char quote = 0;
  for (; i < text.size(); ++i)
  {
    const char c = text[i];
    if (quote != 0)
    {
      if (c == quote)
        quote = 0;
    }
    else if (c == '"' || c == '\'')
      quote = c;
    else if (c == '>')
    {
      tag.selfClosing = i > at && text[i - 1] == '/';
      tag.close = i + 1;
      // A '<' with no name after it is rejected even though its '>' was found.
      return !tag.name.empty();
    }
  }
  return false;
}

// Within a start tag: the value's [begin, end) of attribute `name`, or false.
bool findAttribute(const std::string& text, const Tag& tag, const std::string& name, std::size_t& begin,
                   std::size_t& end)
{
  std::size_t i = tag.nameEnd;
  // Index of the closing '>', so the search cannot run into the text after the tag.
  const std::size_t limit = tag.close - 1;
  while (i < limit)
  {
    while (i < limit && (isSpace(text[i]) || text[i] == '/'))
      ++i;
    const std::size_t nameStart = i;
    while (i < limit && isNameChar(text[i]))
      ++i;
    // No further name: the tag's end was reached or an unexpected character follows. begin and end
    // are written only on a match.
    if (i == nameStart)
      return false;
    const std::string attribute = text.substr(nameStart, i - nameStart);
    while (i < limit && isSpace(text[i]))
      ++i;
    if (i >= limit || text[i] != '=')
      return false;
    ++i;
    while (i < limit && isSpace(text[i]))
      ++i;
    if (i >= limit || (text[i] != '"' && text[i] != '\''))
      return false;
    const char quote = text[i];
    const std::size_t valueEnd = text.find(quote, i + 1);
    if (valueEnd == std::string::npos || valueEnd >= limit)
      return false;
    if (attribute == name)
    {
      begin = i + 1;
      end = valueEnd;
      return true;
    }
    // Resumes after the closing quote, so text inside another attribute's value is never taken for
    // a name.
    i = valueEnd + 1;
  }
  return false;
}
} // namespace

bool setConstantInText(std::string& text, const ConstantEntry& entry, const std::string& value, std::string& error)
{
  const std::string element = entry.isInt() ? "ints" : "floats";
  // Number of elements open at this point: 0 before the root, 1 directly inside it.
  int depth = 0;
  bool rootSeen = false;
  std::size_t at = 0;
  while ((at = text.find('<', at)) != std::string::npos)
  {
    const std::size_t skipped = skipNonElement(text, at);
    if (skipped == std::string::npos)
    {
      error = "ai_data.xml has an unclosed comment or declaration";
      return false;
    }
    if (skipped != at)
    {
      at = skipped;
      continue;
    }
    Tag tag;
    if (!readTag(text, at, tag))
    {
      error = "ai_data.xml has a tag that is not closed";
      return false;
    }
    if (tag.isEnd)
    {
      if (--depth <= 0)
        break; // the root element ended
    }
    else
    {
      // Depth 1 excludes an element of the same name nested deeper. The first match ends the scan,
      // whether the value is replaced or added.
      if (depth == 1 && tag.name == element)
      {
        std::size_t begin = 0;
        std::size_t end = 0;
        // close is one past '>', so a new attribute goes in before '>' or before the slash. For a
        // self-closing tag with close at 13, the '>' is at 12, the slash at 11, and the text is
        // inserted at 11.
        if (findAttribute(text, tag, entry.name, begin, end))
          text.replace(begin, end - begin, value);
        else
          text.insert(tag.close - (tag.selfClosing ? 2 : 1), std::string(" ") + entry.name + "=\"" + value + "\"");
        return true;
      }
      rootSeen = rootSeen || depth == 0;
      if (!tag.selfClosing)
        ++depth;
      else if (depth == 0)
        break; // an empty root element
    }
    at = tag.close;
  }
  error = rootSeen ? "ai_data.xml has no <" + element + "> element in its root element"
                   : std::string("ai_data.xml has no root element");
  return false;
}

std::string formatConstantValue(float value)
{
  char text[64];
  // Without a format argument, to_chars picks the shortest text that round-trips. It writes no
  // terminating null, so result.ptr marks the end.
  const std::to_chars_result result = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, result.ptr);
}

bool writeConstantToFile(const std::string& path, const ConstantEntry& entry, const std::string& value,
                         std::string& error)
{
  // Binary mode keeps line endings as they are.
  std::ifstream in(path, std::ios::binary);
  if (!in)
  {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream whole;
  whole << in.rdbuf();
  std::string text = whole.str();
  if (!setConstantInText(text, entry, value, error))
    return false;

  struct stat info{};
  // The mask drops the file type bits from st_mode and keeps the permission bits; 0644 applies
  // when stat fails.
  const mode_t mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
  // mkstemp replaces the X's in place with a unique suffix. Sharing the target's folder lets
  // rename replace it in one step.
  std::string temporary = path + ".new-XXXXXX";
  const int fd = ::mkstemp(&temporary[0]);
  if (fd < 0)
  {
    error = "cannot write a new file beside " + path + " (" + std::strerror(errno) + ")";
    return false;
  }
  bool written = true;
  // write may take only part of the data, so the loop continues from done; an interrupted call is
  // retried.
  for (std::size_t done = 0; done < text.size() && written;)
  {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (!(n < 0 && errno == EINTR))
      written = false;
  }
  // mkstemp creates the file readable and writable by its owner only, so the mode is set
  // explicitly. The call stands before && here and below so that it runs even after a failed
  // write, and the descriptor is always closed.
  written = ::fchmod(fd, mode) == 0 && written;
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0)
  {
    // The message is built before unlink, which could change errno.
    error = "cannot replace " + path + " (" + std::strerror(errno) + ")";
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}
