// libFuzzer targets: arbitrary bytes as ai_data.xml, loaded by the real
// constant store and steered for a few frames (fuzz_constants, see
// ConstantFileCase.h), or as a scene file, read and run by the scene runner
// (fuzz_scenes, built from this file with CONTEXTSTEER_FUZZ_SCENES, see
// SceneFileCase.h). A failed check aborts, so libFuzzer keeps the input as a crash.
//
// The process works in a scratch folder of its own (under TMPDIR) that holds
// the ai_data.xml of each input and a link to the repository's assets, so a
// run never touches the repository's ai_data.xml. Relative corpus folders and
// artifact paths on the command line are made absolute before libFuzzer reads
// them, and crash files land in the starting folder unless -artifact_prefix
// says otherwise.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef CONTEXTSTEER_FUZZ_SCENES
#include "SceneFileCase.h"
using FuzzCase = SceneFileCase;
#define FUZZ_NAME "fuzz_scenes"
#else
#include "ConstantFileCase.h"
using FuzzCase = ConstantFileCase;
#define FUZZ_NAME "fuzz_constants"
#endif

namespace
{
namespace fs = std::filesystem;

FuzzCase* sCase = nullptr;
fs::path sScratch;

// Storage for the rewritten command line, alive for the whole process.
std::vector<std::string> sArgs;
std::vector<char*> sArgv;

bool startsWith(const std::string& text, const std::string& prefix)
{
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string absolute(const fs::path& start, const std::string& path)
{
  if (path.empty() || fs::path(path).is_absolute())
    return path;
  std::string result = (start / path).string();
  // An artifact prefix is glued to a file name: keep its trailing slash.
  if (path.back() == '/' && result.back() != '/')
    result += '/';
  return result;
}

void rewriteArguments(int* argc, char*** argv, const fs::path& start)
{
  static const char* const PATH_FLAGS[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                           "-features_dir=", "-merge_control_file=", "-load_coverage_summary=",
                                           "-save_coverage_summary="};
  bool havePrefix = false;
  sArgs.assign(*argv, *argv + *argc);
  for (std::size_t i = 1; i < sArgs.size(); ++i)
  {
    std::string& arg = sArgs[i];
    if (arg.empty())
      continue;
    if (arg[0] != '-')
    {
      arg = absolute(start, arg);
      continue;
    }
    for (const char* flag : PATH_FLAGS)
    {
      if (startsWith(arg, flag))
      {
        const std::size_t n = std::strlen(flag);
        arg = arg.substr(0, n) + absolute(start, arg.substr(n));
        havePrefix = havePrefix || startsWith(arg, "-artifact_prefix=");
      }
    }
  }
  if (!havePrefix)
    sArgs.insert(sArgs.begin() + 1, "-artifact_prefix=" + start.string() + "/");
  sArgv.clear();
  for (std::string& arg : sArgs)
    sArgv.push_back(arg.data());
  sArgv.push_back(nullptr);
  *argc = static_cast<int>(sArgs.size());
  *argv = sArgv.data();
}

void removeScratch()
{
  if (sCase != nullptr)
  {
    sCase->finish();
    delete sCase;
    sCase = nullptr;
  }
  std::error_code ec;
  if (!sScratch.empty())
    fs::remove_all(sScratch, ec);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
  const fs::path start = fs::current_path();
  rewriteArguments(argc, argv, start);

  std::string pattern = (fs::temp_directory_path() / "contextsteer-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
  {
    std::fprintf(stderr, FUZZ_NAME ": cannot make a scratch folder %s\n", pattern.c_str());
    std::exit(1);
  }
  sScratch = pattern;
  fs::current_path(sScratch);

  const char* assets = std::getenv("CONTEXTSTEER_ASSETS");
  const std::string assetsFolder =
      assets != nullptr ? absolute(start, assets) : std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets";
  sCase = new FuzzCase();
  std::string error;
  if (!sCase->start(assetsFolder, error))
  {
    std::fprintf(stderr, FUZZ_NAME ": %s\n", error.c_str());
    removeScratch();
    std::exit(1);
  }
  std::atexit(removeScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string failure = sCase->run(data, size);
  if (!failure.empty())
  {
    std::fprintf(stderr, FUZZ_NAME ": check failed: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
