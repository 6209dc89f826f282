#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/MemoryTracker.h"
#include "foundation/Trackable.h"

namespace
{
struct Tracked : public Trackable
{
  int payload[4] = {1, 2, 3, 4};
};

std::string report()
{
  std::ostringstream out;
  gMemoryTracker.reportAllocations(out);
  return out.str();
}

std::string recordLine(const void* ptr, std::size_t size, int num)
{
  std::ostringstream line;
  line << "address:" << ptr << " size:" << size << " num:" << num << "\n";
  return line.str();
}
} // namespace

// Each test runs in a fresh process, so the allocation counter starts at 0.
TEST(MemoryTracker, NumbersAllocationsInOrderAndKeepsThemAfterFrees)
{
  EXPECT_EQ(report(), "Current memory allocations:\n");

  Tracked* first = new Tracked();
  Tracked* second = new Tracked();
  Tracked* third = new Tracked();
  delete second;

  std::string expected = "Current memory allocations:\n";
  // Records are listed by address, not by number.
  if (first < third)
    expected += recordLine(first, sizeof(Tracked), 0) + recordLine(third, sizeof(Tracked), 2);
  else
    expected += recordLine(third, sizeof(Tracked), 2) + recordLine(first, sizeof(Tracked), 0);
  EXPECT_EQ(report(), expected);

  delete first;
  delete third;
  EXPECT_EQ(report(), "Current memory allocations:\n");

  // A reused address is recorded again under a new, higher number.
  Tracked* again = new Tracked();
  EXPECT_EQ(report(), "Current memory allocations:\n" + recordLine(again, sizeof(Tracked), 3));
  delete again;
}

TEST(MemoryTracker, ReportIsOrderedByAddress)
{
  std::vector<Tracked*> objects;
  for (int i = 0; i < 16; ++i)
    objects.push_back(new Tracked());
  std::istringstream lines(report());
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "Current memory allocations:");
  std::uintptr_t previous = 0;
  int count = 0;
  while (std::getline(lines, line))
  {
    ASSERT_EQ(line.rfind("address:0x", 0), 0u) << line;
    std::uintptr_t address = std::stoull(line.substr(8), nullptr, 16);
    EXPECT_GT(address, previous);
    previous = address;
    ++count;
  }
  EXPECT_EQ(count, 16);
  for (Tracked* object : objects)
    delete object;
}

TEST(MemoryTracker, DuplicateAndUnknownAddressesChangeNothing)
{
  int a = 0;
  int b = 0;
  gMemoryTracker.addAllocation(&a, 4);
  gMemoryTracker.addAllocation(&a, 99); // ignored: already registered
  gMemoryTracker.removeAllocation(&b);  // ignored: not registered
  gMemoryTracker.addAllocation(&b, 8);
  EXPECT_EQ(gMemoryTracker.getNumLiveAllocations(), 2u);
  std::string text = report();
  EXPECT_NE(text.find(recordLine(&a, 4, 0)), std::string::npos) << text;
  EXPECT_NE(text.find(recordLine(&b, 8, 1)), std::string::npos) << text;
  gMemoryTracker.removeAllocation(&a);
  gMemoryTracker.removeAllocation(&b);
  EXPECT_EQ(gMemoryTracker.getNumLiveAllocations(), 0u);
}

TEST(MemoryTracker, PlacementConstructionIsNotTracked)
{
  alignas(Tracked) unsigned char storage[sizeof(Tracked)];
  Tracked* inPlace = new (storage) Tracked();
  EXPECT_EQ(gMemoryTracker.getNumLiveAllocations(), 0u);
  inPlace->~Tracked();
  EXPECT_EQ(gMemoryTracker.getNumLiveAllocations(), 0u);
}

TEST(MemoryTracker, RefusedAllocationReturnsNullWithoutConstructing)
{
  struct Huge : public Trackable
  {
    Huge() { ADD_FAILURE() << "constructor ran on a null block"; }
    unsigned char bytes[1];
  };
  // The heap refuses a request this size; operator new reports it with null.
  void* raw = Huge::operator new(static_cast<std::size_t>(-1) / 2);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(gMemoryTracker.getNumLiveAllocations(), 0u);
}

// The final report is the program's, at its exit: a tracker nobody asked for
// it writes nothing when it goes (the tools' and the tests' ends stay quiet);
// one that was asked writes its two lines and every block still alive.
TEST(MemoryTracker, WritesTheFinalReportOnlyWhereAsked)
{
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    MemoryTracker quiet;
    int alive = 0;
    quiet.addAllocation(&alive, 4);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  std::ostringstream out;
  int alive = 0;
  {
    MemoryTracker asked;
    asked.setFinalReportStream(&out);
    asked.addAllocation(&alive, 4);
  }
  const std::string head = "MemoryTracker being deleted: final allocations follow:\nCurrent memory allocations:\n";
  ASSERT_EQ(out.str().rfind(head, 0), 0u) << out.str();
  std::ostringstream address;
  address << "address:" << static_cast<void*>(&alive) << " size:4 num:";
  EXPECT_EQ(out.str().find(address.str(), head.size()), head.size()) << out.str();
}
