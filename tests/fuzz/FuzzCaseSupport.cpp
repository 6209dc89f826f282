/*
 * Handles the disk side of a fuzz case: the picture link in the working folder, and the corpus
 * files, listed and then read into memory.
 */
#include "FuzzCaseSupport.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

bool linkAssetsFolder(const std::string& assetsFolder, std::string& error)
{
  std::error_code ec;
  if (fs::exists("assets", ec))
    return true;
  fs::create_directory_symlink(fs::absolute(assetsFolder), "assets", ec);
  if (ec)
  {
    error = "cannot link assets/ to " + assetsFolder + ": " + ec.message();
    return false;
  }
  return true;
}

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::vector<fs::path> corpusInputsIn(const fs::path& folder)
{
  std::vector<fs::path> files;
  std::error_code ec;
  // A folder that cannot be opened yields no entries, so the result is just empty.
  for (const auto& entry : fs::directory_iterator(folder, ec))
  {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
      files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes replays run in the same order each time.
  std::sort(files.begin(), files.end());
  return files;
}
