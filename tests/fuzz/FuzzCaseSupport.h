#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What the fuzz cases and their corpus replays share.

// Links assets/ in the current folder to the given assets folder, unless it
// exists already, so that the headless game finds its pictures. False, with
// the reason in error, when the link cannot be made.
bool linkAssetsFolder(const std::string& assetsFolder, std::string& error);

// Reads a whole file; false when it cannot be read.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);

// The inputs kept in a corpus folder, sorted: its regular files except
// .gitkeep and other dot files, which are notes, not inputs.
std::vector<std::filesystem::path> corpusInputsIn(const std::filesystem::path& folder);
