#include <gtest/gtest.h>

#include <allegro5/allegro.h>
#include <allegro5/allegro_audio.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/AudioShutdown.h"

namespace
{
struct CondPair
{
  ALLEGRO_MUTEX* mutex = al_create_mutex();
  ALLEGRO_COND* cond = al_create_cond();
  ~CondPair()
  {
    al_destroy_cond(cond);
    al_destroy_mutex(mutex);
  }
};

enum class DynamicSymbol
{
  ABSENT,    // not in the dynamic symbol table
  UNDEFINED, // there, as a reference to another object's
  EXPORTED,  // defined here, global or weak, default visibility
  UNREADABLE // not a 64-bit ELF file with a dynamic symbol table
};

// What an executable's dynamic symbol table (.dynsym, the table the dynamic
// linker's global lookup searches) says of a name.
DynamicSymbol dynamicSymbol(const std::string& path, const std::string& name)
{
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto within = [&file](std::uint64_t offset, std::uint64_t size) {
    return offset <= file.size() && size <= file.size() - offset;
  };
  Elf64_Ehdr header;
  if (!within(0, sizeof(header)))
    return DynamicSymbol::UNREADABLE;
  std::memcpy(&header, file.data(), sizeof(header));
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr) ||
      !within(header.e_shoff, std::uint64_t(header.e_shnum) * sizeof(Elf64_Shdr)))
    return DynamicSymbol::UNREADABLE;
  auto section = [&](std::size_t index) {
    Elf64_Shdr shdr;
    std::memcpy(&shdr, file.data() + header.e_shoff + index * sizeof(Elf64_Shdr), sizeof(shdr));
    return shdr;
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i)
  {
    const Elf64_Shdr symbols = section(i);
    if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= header.e_shnum)
      continue;
    const Elf64_Shdr names = section(symbols.sh_link);
    if (!within(symbols.sh_offset, symbols.sh_size) || !within(names.sh_offset, names.sh_size))
      return DynamicSymbol::UNREADABLE;
    DynamicSymbol found = DynamicSymbol::ABSENT;
    for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym))
    {
      Elf64_Sym symbol;
      std::memcpy(&symbol, file.data() + symbols.sh_offset + at, sizeof(symbol));
      if (symbol.st_name >= names.sh_size)
        continue;
      const char* text = file.data() + names.sh_offset + symbol.st_name;
      if (name != std::string(text, strnlen(text, names.sh_size - symbol.st_name)))
        continue;
      const unsigned char binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF)
        found = DynamicSymbol::UNDEFINED;
      else if ((binding == STB_GLOBAL || binding == STB_WEAK) && ELF64_ST_VISIBILITY(symbol.st_other) == STV_DEFAULT)
        return DynamicSymbol::EXPORTED;
    }
    return found;
  }
  return DynamicSymbol::UNREADABLE;
}
} // namespace

// Allegro's audio add-on calls al_wait_cond through the dynamic linker; the
// bounded waits help only if that lookup finds this program's definition.
TEST(AudioShutdown, SharedLibrariesReachThisProgramsWait)
{
  EXPECT_TRUE(audioStopWaitsInstalled());
}

// The same for the program itself, read from the file the build made: its
// dynamic symbol table must export al_wait_cond. Nothing in the build asks
// for that export: the linker adds it because the audio add-ons it links
// against refer to al_wait_cond, and the definition comes in with the rest of
// AudioShutdown.o. A link change that drops either (an add-on no longer
// linked, the object no longer pulled from the library) loses the bounded
// waits without a word; this test says so. al_wait_cond_until, which the
// bounded wait calls, is Allegro's: present, not defined, in both.
TEST(AudioShutdown, TheProgramAndTheTestsExportTheirWait)
{
#ifndef CONTEXTSTEER_PROGRAM_PATH
  GTEST_SKIP() << "the program is not part of this build";
#else
  const struct
  {
    const char* file;
    const char* symbol;
    DynamicSymbol want;
  } cases[] = {
      {CONTEXTSTEER_PROGRAM_PATH, "al_wait_cond", DynamicSymbol::EXPORTED},
      {CONTEXTSTEER_PROGRAM_PATH, "al_wait_cond_until", DynamicSymbol::UNDEFINED},
      {"/proc/self/exe", "al_wait_cond", DynamicSymbol::EXPORTED},
      {"/proc/self/exe", "al_wait_cond_until", DynamicSymbol::UNDEFINED},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.file) + ": " + c.symbol);
    EXPECT_EQ(static_cast<int>(dynamicSymbol(c.file, c.symbol)), static_cast<int>(c.want))
        << "0 absent, 1 undefined, 2 exported, 3 unreadable";
  }
#endif
}

// A wait whose broadcast was lost: nobody ever signals this condition. Inside
// the scope the wait ends on its own (without it the test would hang).
TEST(AudioShutdown, AWaitInTheScopeEndsWithoutABroadcast)
{
  ASSERT_TRUE(al_init());
  CondPair pair;
  al_lock_mutex(pair.mutex);
  {
    AudioStopWaits waits;
    AudioStopWaits nested;
    al_wait_cond(pair.cond, pair.mutex);
  }
  al_unlock_mutex(pair.mutex);
}

// Outside the scope (and after a nested one has closed) the wait is Allegro's
// own, woken by a broadcast as before.
TEST(AudioShutdown, AWaitOutsideTheScopeIsWokenByTheBroadcast)
{
  ASSERT_TRUE(al_init());
  CondPair pair;
  bool ready = false;
  std::thread signaller([&] {
    al_lock_mutex(pair.mutex);
    ready = true;
    al_broadcast_cond(pair.cond);
    al_unlock_mutex(pair.mutex);
  });
  al_lock_mutex(pair.mutex);
  while (!ready)
    al_wait_cond(pair.cond, pair.mutex);
  al_unlock_mutex(pair.mutex);
  signaller.join();
}

// Starting audio with one reserved sample and stopping it, many times over:
// each stop ends a voice's mixing thread, where Allegro's OpenAL driver can
// lose the wake-up (about one stop in a hundred under ThreadSanitizer).
TEST(AudioShutdown, RepeatedStartsAndStopsOfAudioAllEnd)
{
  ASSERT_TRUE(al_init());
  for (int i = 0; i < 100; ++i)
  {
    ASSERT_TRUE(al_install_audio()) << "start " << i;
    ASSERT_TRUE(al_reserve_samples(1)) << "start " << i;
    // The mixing thread sleeps a millisecond between looks at its buffers;
    // stops at varied points of that cycle.
    al_rest(0.0005 * (i % 7));
    uninstallAudio();
    ASSERT_FALSE(al_is_audio_installed());
  }
}
