/*
 * Finds constants in CONSTANT_TABLE by name or by member pointer, and reads a ConstantSet through
 * the member pointers its entries hold. An entry's isInt() decides which of its two pointers is
 * used.
 */
#include "config/ConstantTable.h"

#include <cstdlib>
#include <cstring>

namespace
{
// field selects which pointer of an entry to compare, so one search serves both the float and the
// integer overload of constantOf.
template <typename T> const ConstantEntry& entryOf(T ConstantSet::*ConstantEntry::*field, T ConstantSet::*member)
{
  for (const ConstantEntry& entry : CONSTANT_TABLE)
    if (entry.*field == member)
      return entry;
  // A member missing from the table is a programming error.
  std::abort();
}
} // namespace

const ConstantEntry* findConstant(std::string_view name)
{
  for (const ConstantEntry& entry : CONSTANT_TABLE)
    if (name == entry.name)
      return &entry;
  return nullptr;
}

const ConstantEntry& constantOf(float ConstantSet::*member) { return entryOf(&ConstantEntry::floatMember, member); }

const ConstantEntry& constantOf(std::int32_t ConstantSet::*member)
{
  return entryOf(&ConstantEntry::intMember, member);
}

bool isLeftOut(const ConstantEntry& entry, const ConstantSet& c)
{
  if (!entry.isOptional())
    return false;
  if (entry.isInt())
    return c.*entry.intMember == 0;
  const float value = c.*entry.floatMember;
  // Compares bits, not values: -0.0 equals 0.0 as a number but has its sign bit set, so it is not
  // left out.
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits == 0;
}

std::vector<const ConstantEntry*> constantsInOrder(std::initializer_list<const ConstantEntry*> first)
{
  // The given entries keep their order and the rest follow in table order: for a table A, B, C and
  // first = {C}, the result is C, A, B.
  std::vector<const ConstantEntry*> order(first);
  for (const ConstantEntry& entry : CONSTANT_TABLE)
  {
    bool listed = false;
    for (const ConstantEntry* given : first)
      listed = listed || given == &entry;
    if (!listed)
      order.push_back(&entry);
  }
  return order;
}

bool operator==(const ConstantSet& a, const ConstantSet& b)
{
  for (const ConstantEntry& entry : CONSTANT_TABLE)
  {
    if (entry.isInt())
    {
      if (a.*entry.intMember != b.*entry.intMember)
        return false;
    }
    else if (std::memcmp(&(a.*entry.floatMember), &(b.*entry.floatMember), sizeof(float)) != 0)
    {
      return false;
    }
  }
  return true;
}
