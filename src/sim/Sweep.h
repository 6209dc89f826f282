#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/GlobalConstantManager.h"

// Constant overrides and parameter sweeps for the headless runner.
//
// An override replaces one constant of ai_data.xml for a run; a sweep is the
// grid of every combination of a few constants' values, each combination one
// independent run. Overrides are handed to the constant store as attribute
// text, so they are read and bounded exactly as the file's values are.
// The constants that can be overridden are those of config/ConstantTable.h.

// "NAME=VALUE". False with a message naming the problem: an unknown name, or
// a value that is not a number (an int constant needs a whole number). The
// override's text is the value written back canonically (for a float, the
// shortest text that reads back as the same float).
bool parseOverride(const std::string& text, GlobalConstantManager::Override& override, std::string& error);

struct SweepAxis
{
  std::string name;
  bool isInt = false;
  std::vector<std::string> values; // canonical text, in the order given
};

// "NAME=V1,V2,...", with the same checks per value as parseOverride.
bool parseSweepAxis(const std::string& text, SweepAxis& axis, std::string& error);

struct Sweep
{
  std::vector<GlobalConstantManager::Override> fixed; // --set, in the order given
  std::vector<SweepAxis> axes;                        // --sweep, in the order given

  // False with a message when a constant is named twice (by --set or --sweep).
  bool check(std::string& error) const;
  // Combinations in the grid (1 without axes); 0 when it would exceed 2^40.
  std::uint64_t size() const;
  // Combination index (0-based): the first axis varies slowest, the last
  // fastest. The fixed overrides come first, then one per axis.
  std::vector<GlobalConstantManager::Override> combination(std::uint64_t index) const;
  // "NAME,NAME,..." of the overrides' columns (empty without overrides).
  std::string headerColumns() const;
  static std::string valueColumns(const std::vector<GlobalConstantManager::Override>& overrides);
};

// "K/N": the K-th (1-based) of N disjoint parts of a grid. Combination i
// belongs to part (i mod N) + 1, so the parts are evenly mixed.
struct Shard
{
  std::uint64_t index = 1;
  std::uint64_t count = 1;
  bool contains(std::uint64_t combination) const { return combination % count == index - 1; }
};
bool parseShard(const std::string& text, Shard& shard, std::string& error);

// Runs job(i) for every i in items on `jobs` threads of this process (a
// job builds a world of its own, so runs share no state). A job fills its
// output and returns true, or writes its own message to standard error and
// returns false. onResult receives each output in the order of items, and
// onProgress(done, total) is called after every finished job, both on the
// calling thread. Returns false, once the jobs already running have ended,
// when a job fails (error says so); no job starts after a failure.
bool runOnThreads(const std::vector<std::uint64_t>& items, unsigned int jobs,
                  const std::function<bool(std::uint64_t item, std::string& output)>& job,
                  const std::function<void(std::uint64_t item, const std::string& output)>& onResult,
                  const std::function<void(std::size_t done, std::size_t total)>& onProgress, std::string& error);
