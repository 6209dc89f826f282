#pragma once

#include <cstddef>
#include <new>
#include <vector>

// Blocks of one size for the nodes of one container (an id table's map):
// taken from chunks and given back to a free list, so that making and
// removing thousands of entries (a restore that remakes every unit) costs no
// trip to the general heap per entry. Memory goes back only with the arena.
// One thread at a time, as the container it serves.
class NodeArena
{
public:
  NodeArena() = default;
  ~NodeArena()
  {
    for (void* chunk : mChunks)
      ::operator delete(chunk);
  }
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // A block of size bytes; the first request fixes the arena's block size,
  // and a request of another size goes to the general heap.
  void* allocate(std::size_t size)
  {
    const std::size_t want = blockFor(size);
    if (mBlock == 0)
      mBlock = want;
    if (want != mBlock)
      return ::operator new(size);
    if (mFree != nullptr)
    {
      FreeBlock* block = mFree;
      mFree = block->next;
      return block;
    }
    if (mLeft == 0)
    {
      mNext = static_cast<unsigned char*>(::operator new(mBlock * BLOCKS_PER_CHUNK));
      mChunks.push_back(mNext);
      mLeft = BLOCKS_PER_CHUNK;
    }
    void* block = mNext;
    mNext += mBlock;
    --mLeft;
    return block;
  }

  void deallocate(void* p, std::size_t size)
  {
    if (blockFor(size) != mBlock)
    {
      ::operator delete(p);
      return;
    }
    FreeBlock* block = static_cast<FreeBlock*>(p);
    block->next = mFree;
    mFree = block;
  }

private:
  struct FreeBlock
  {
    FreeBlock* next;
  };
  static constexpr std::size_t BLOCKS_PER_CHUNK = 256;
  // A request's block: room for the free list's link, aligned as the heap's.
  static std::size_t blockFor(std::size_t size)
  {
    const std::size_t a = alignof(std::max_align_t);
    const std::size_t bytes = size < sizeof(FreeBlock) ? sizeof(FreeBlock) : size;
    return (bytes + a - 1) / a * a;
  }

  std::size_t mBlock = 0; // bytes a block, aligned; 0 until the first request
  FreeBlock* mFree = nullptr;
  unsigned char* mNext = nullptr; // the current chunk's next unused block
  std::size_t mLeft = 0;          // unused blocks left in the current chunk
  std::vector<void*> mChunks;
};

// A standard allocator over a NodeArena: single objects (a map's nodes) from
// the arena, arrays from the general heap. Containers that share an arena
// compare equal.
template <typename T> class ArenaAllocator
{
public:
  using value_type = T;

  explicit ArenaAllocator(NodeArena* arena) : mArena(arena) {}
  template <typename U> ArenaAllocator(const ArenaAllocator<U>& other) : mArena(other.arena()) {}

  T* allocate(std::size_t n)
  {
    if (n == 1)
      return static_cast<T*>(mArena->allocate(sizeof(T)));
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n)
  {
    if (n == 1)
      mArena->deallocate(p, sizeof(T));
    else
      ::operator delete(p);
  }

  NodeArena* arena() const { return mArena; }
  template <typename U> bool operator==(const ArenaAllocator<U>& other) const { return mArena == other.arena(); }
  template <typename U> bool operator!=(const ArenaAllocator<U>& other) const { return mArena != other.arena(); }

private:
  NodeArena* mArena;
};
