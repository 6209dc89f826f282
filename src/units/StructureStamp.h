#pragma once

#include <atomic>
#include <cstdint>

// A number that changes with every structural change of a manager (an object
// created or destroyed) and is never handed out twice in the process, so that
// a lookup cached under one stamp can never be mistaken for another manager's
// or another moment's.
inline std::uint64_t nextStructureStamp()
{
  static std::atomic<std::uint64_t> sLast{0};
  return sLast.fetch_add(1, std::memory_order_relaxed) + 1;
}
