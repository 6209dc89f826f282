#pragma once

#include <cstdint>
#include <map>
#include <string>

// Reading ai_data.xml: the attributes of the root's first <floats> element
// are float constants, those of its first <ints> element integer constants.
// The root element's name is not examined.

// As "%f" reads it: white space skipped, the numeric prefix taken, 0.0 when
// the text does not begin with a number ("nan" and "inf" are numbers here).
float readConstantFloat(const char* text);
// As "%d" reads it: an optionally signed decimal prefix, 0 without one (so
// "3.7" is 3 and "0x10" is 0). A prefix beyond the 32-bit range saturates
// instead of wrapping around.
std::int32_t readConstantInt(const char* text);

// Sets every constant the file at path holds in floats and ints; entries the
// file does not name are left alone. A missing or malformed file changes
// nothing and gives false.
bool readConstantFile(const char* path, std::map<std::string, float>& floats,
                      std::map<std::string, std::int32_t>& ints);
