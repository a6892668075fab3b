/*
 * Checks the format helpers: path splitting, case-blind names and patterns, directory entry
 * coding, and DOS date-time conversion.
 */
#include "engine/files/container/compound_format.h"

#include <gtest/gtest.h>

namespace vdb {
namespace {

TEST(CompoundFormat, PathParts) {
  // For "a\\b\\c.dat" the last "\" follows 'b', so the dir drops it ("a\\b"). In "\\\\" the last
  // "\" follows another delimiter, so both stay.
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
  } cases[] = {
      {"ToDo.dat", "", "ToDo.dat"},
      {"\\ToDo.dat", "\\", "ToDo.dat"},
      {"a\\b\\c.dat", "a\\b", "c.dat"},
      {"\\a\\", "\\a", ""},
      {"C:x", "C:", "x"},
      {"\\\\", "\\\\", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CfExtractDir(c.path), c.dir) << c.path;
    EXPECT_EQ(CfExtractName(c.path), c.name) << c.path;
  }
}

TEST(CompoundFormat, NamesAndPatterns) {
  EXPECT_TRUE(CfMatches("todoevents.DAT", "ToDoEvents.dat"));
  EXPECT_TRUE(CfMatches("*.dat", "Settings.idx"));
  EXPECT_FALSE(CfMatches("*", ""));
  // Only a leading "*" is special; "?" compares as a plain character.
  EXPECT_FALSE(CfMatches("ToDo?.dat", "ToDo1.dat"));
  // The 100-character pattern is cut to 79 before the case-blind compare.
  EXPECT_TRUE(CfMatches(std::string(100, 'x'), std::string(79, 'X')));
}

TEST(CompoundFormat, EntryRoundTripCutsLongNames) {
  TnvDirEntry e;
  e.name = std::string(100, 'n');
  e.attributes = kCfAttrDirectory;
  e.size = 0x123456789LL;
  e.created = 45000.25;
  e.modified = 45001.5;
  e.first_page = 77;
  // The extra guard byte shows Encode writes no more than kCfEntrySize bytes.
  uint8_t b[kCfEntrySize + 1];
  b[kCfEntrySize] = 0xAB;
  e.Encode(b);
  EXPECT_EQ(b[kCfEntrySize], 0xAB);
  // The name is cut to 79 characters, so byte 79 is the NUL pad.
  EXPECT_EQ(b[79], 0);
  EXPECT_EQ(b[81], 0x89);  // little-endian size
  EXPECT_EQ(b[105], 77);
  TnvDirEntry d;
  d.Decode(b);
  EXPECT_EQ(d.name, std::string(79, 'n'));
  EXPECT_TRUE(d.IsDirectory());
  EXPECT_EQ(d.size, e.size);
  EXPECT_EQ(d.created, e.created);
  EXPECT_EQ(d.modified, e.modified);
  EXPECT_EQ(d.first_page, 77);
}

TEST(CompoundFormat, DosDateTime) {
  // 1 February 2021, 13:45:30.
  double when = 44228.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0;
  int32_t dos = CfDosDateTime(when);
  EXPECT_EQ((dos >> 16) & 0xFFFF, ((2021 - 1980) << 9) | (2 << 5) | 1);
  // DOS time counts two-second steps, so 30 seconds is stored as 15.
  EXPECT_EQ(dos & 0xFFFF, (13 << 11) | (45 << 5) | 15);
  // Day 0 falls before 1980, so it yields 0.
  EXPECT_EQ(CfDosDateTime(0), 0);
}

}  // namespace
}  // namespace vdb
