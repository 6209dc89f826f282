/*
 * Loads float and integer constants from XML attributes into two maps, converting each value with
 * a lenient number reader that yields 0 for text that is not a number.
 */
#include "config/ConstantFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <tinyxml2.h>

float readConstantFloat(const char* text)
{
  float value = 0.0f;
  if (text == nullptr || std::sscanf(text, "%f", &value) != 1)
    return 0.0f;
  return value;
}

std::int32_t readConstantInt(const char* text)
{
  if (text == nullptr)
    return 0;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  // strtoll leaves end at the start of the text when it finds no digits.
  if (end == text)
    return 0;
  // strtoll itself stops at the 64-bit limits, so even longer numbers still end in these two
  // clamps.
  if (value > INT32_MAX)
    return INT32_MAX;
  if (value < INT32_MIN)
    return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

bool readConstantFile(const char* path, std::map<std::string, float>& floats,
                      std::map<std::string, std::int32_t>& ints)
{
  tinyxml2::XMLDocument document;
  // The whole document is parsed before either map is touched, so a failed load leaves both
  // unchanged.
  if (document.LoadFile(path) != tinyxml2::XML_SUCCESS)
    return false;

  if (const tinyxml2::XMLElement* root = document.FirstChildElement())
  {
    if (const tinyxml2::XMLElement* element = root->FirstChildElement("floats"))
      for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next())
        floats[a->Name()] = readConstantFloat(a->Value());
    if (const tinyxml2::XMLElement* element = root->FirstChildElement("ints"))
      for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next())
        ints[a->Name()] = readConstantInt(a->Value());
  }
  return true;
}
