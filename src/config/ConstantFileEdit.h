#pragma once

#include <string>

struct ConstantEntry;

// Changing one constant in the text of ai_data.xml the way a person would in
// an editor: only that attribute's value changes; every other byte (the
// declaration, comments, other attributes, their order and spacing) stays.
// The attribute is the one the constant file's reader reads: on the first
// <floats> (or <ints>) element inside the root element. A missing attribute
// is added at the end of that element's tag.
//
// False with a reason when the text has no root element or no such element,
// or a tag is not closed.
bool setConstantInText(std::string& text, const ConstantEntry& entry, const std::string& value, std::string& error);

// The shortest text that reads back to exactly this float ("0.45", not
// "0.449999988").
std::string formatConstantValue(float value);

// Reads the file, changes the attribute, and saves as editors do: the new
// text into a new file in the same folder, renamed over the old one, so the
// file is never seen half written. The file's permissions are kept.
bool writeConstantToFile(const std::string& path, const ConstantEntry& entry, const std::string& value,
                         std::string& error);
