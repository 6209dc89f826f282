#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// A fresh folder under the system's temp folder, removed with the object.
// ScopedChdir moves the process into a folder and back.
class TempDir
{
public:
  TempDir()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "contextsteer-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    mPath = made ? std::filesystem::path(made) : std::filesystem::path();
  }
  ~TempDir()
  {
    std::error_code ec;
    std::filesystem::remove_all(mPath, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return mPath; }

private:
  std::filesystem::path mPath;
};

class ScopedChdir
{
public:
  explicit ScopedChdir(const std::filesystem::path& to) : mPrevious(std::filesystem::current_path())
  {
    std::filesystem::current_path(to);
  }
  ~ScopedChdir()
  {
    std::error_code ec;
    std::filesystem::current_path(mPrevious, ec);
  }

private:
  std::filesystem::path mPrevious;
};
