/*
 * Tests the database check end to end against databases built by TestDb, in both directory and
 * container form. A clean database must check clean, report every table, index and value file, and
 * keep every byte unchanged. Each entry of the damage table is applied to a freshly built
 * database, and the report must then carry status damaged and a fault naming the expected file and
 * phrase. Inputs that cannot be opened must give status 2. Random byte flips in a container must
 * always end in one of the three statuses, without the file being written. Container damage is
 * made by raw writes at offsets taken from the compound format's constants, after ChainOf learns
 * the page chains.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/check/check_test_db.h"
#include "engine/check/container_check.h"
#include "engine/check/database_check.h"
#include "engine/files/container/compound_format.h"
#include "engine/files/index/index_format.h"

namespace vdb::check_test {
namespace {

// Used as the failure message of expectations, so a failing test prints the whole report.
std::string Dump(const TVdbCheckReport& r) {
  std::ostringstream out;
  for (const std::string& line : r.Lines()) out << line << "\n";
  return out.str();
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CleanDatabase : public ::testing::TestWithParam<Kind> {};

TEST_P(CleanDatabase, ChecksCleanAndChangesNothing) {
  TestDb db(GetParam());
  db.Build();
  // A directory database keeps these five files apart; a container holds them all, so only its
  // single file is compared.
  const std::vector<std::string> files = {"Tasks.dat", "Tasks.inr", "ByTitle.ind", "Tasks.mmo",
                                          "Tasks.blb"};
  std::vector<std::string> before;
  if (GetParam() == Kind::kContainer) {
    before.push_back(Slurp(db.path()));
  } else {
    for (const std::string& f : files) before.push_back(Slurp(db.path() + "/" + f));
  }

  TVdbCheckReport report;
  EXPECT_EQ(CheckDatabase(db.path(), report), TVdbCheckReport::kClean) << Dump(report);
  EXPECT_TRUE(report.clean());
  // Everything was looked at: the table, both indexes with all keys, the memo.
  const std::string text = Dump(report);
  EXPECT_NE(text.find("40 records"), std::string::npos) << text;
  EXPECT_NE(text.find("Tasks.inr: 40 keys"), std::string::npos) << text;
  EXPECT_NE(text.find("ByTitle.ind: 40 keys"), std::string::npos) << text;
  // These counts come from the Checked summaries, such as the value check's "name: N values, M
  // free blocks".
  EXPECT_NE(text.find("Tasks.mmo: 32 values"), std::string::npos) << text;
  EXPECT_NE(text.find("Tasks.blb: 30 values"), std::string::npos) << text;
  if (GetParam() == Kind::kContainer) {
    EXPECT_NE(text.find("container free list"), std::string::npos) << text;
  }

  std::vector<std::string> after;
  if (GetParam() == Kind::kContainer) {
    after.push_back(Slurp(db.path()));
  } else {
    for (const std::string& f : files) after.push_back(Slurp(db.path() + "/" + f));
  }
  // Byte equality of every file before and after is how the test proves the check only reads.
  EXPECT_EQ(before, after);
}

TEST_P(CleanDatabase, EmptyTableChecksClean) {
  TestDb db(GetParam());
  // With no records, no reference claims any block, and the check must still find nothing to
  // fault.
  db.Build({.records = 0});
  TVdbCheckReport report;
  EXPECT_EQ(CheckDatabase(db.path(), report), TVdbCheckReport::kClean) << Dump(report);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CleanDatabase,
                         ::testing::Values(Kind::kDirectory, Kind::kContainer), KindName);

// Damage done to a clean database, and the fault the check must name.
struct Damage {
  const char* name;
  // AllDamages pairs such an entry only with the container kind.
  bool container_only;
  // Passed to Build before apply, so some damage, such as a skipped or extra index key, is made
  // while building and apply does nothing.
  BuildOptions build;
  std::function<void(TestDb&)> apply;
  const char* file;  // the file the fault is reported for ("" = the container)
  const char* phrase;
};

// Raw edits of a container file, outside the engine.
void PatchOs(const std::string& path, int64_t pos, int32_t v) {
  // Opened for both input and output, so the write lands in place without truncating the file.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  uint8_t b[4];
  // The value is stored little-endian, as the formats store their numbers.
  le::PutI32(b, v);
  f.seekp(pos);
  f.write(reinterpret_cast<const char*>(b), 4);
}
int32_t ReadOs(const std::string& path, int64_t pos) {
  std::ifstream f(path, std::ios::binary);
  uint8_t b[4] = {};
  f.seekg(pos);
  f.read(reinterpret_cast<char*>(b), 4);
  return le::GetI32(b);
}
int64_t EntryPos(int32_t page) {
  // Each chain-table entry takes 4 bytes, so page 10's entry lies at kCfTableStart + 40.
  return kCfTableStart + int64_t{4} * page;  // pages below 1792: in page 0
}
std::vector<int32_t> ChainOf(const std::string& container, const std::string& inner) {
  TnvOSFileSystem os;
  // A throwaway report; only the image's file list, with each file's page chain, is wanted.
  TVdbCheckReport r;
  auto image = CheckContainer(&os, container, r);
  EXPECT_NE(image, nullptr);
  if (image == nullptr) return {};
  for (const auto& f : image->files())
    if (f.path == "\\" + inner) return f.pages;
  ADD_FAILURE() << inner;
  return {};
}

const Damage kDamages[] = {
    {"PageInTwoChains",
     true,
     {},
     [](TestDb& db) {
       const auto dat = ChainOf(db.path(), "Tasks.dat");
       const auto mmo = ChainOf(db.path(), "Tasks.mmo");
       // The entry of Tasks.dat's last page now points to Tasks.mmo's first page, so that page and
       // the ones after it belong to both chains.
       PatchOs(db.path(), EntryPos(dat.back()), mmo.front());
     },
     "",
     "page is in two chains"},
    {"LostPage",
     true,
     {},
     [](TestDb& db) {
       // One more page that nothing links to and the free list lacks.
       const int32_t pages = ReadOs(db.path(), kCfOffPageCount);
       // The page count grows by one, the new page's entry ends a chain, and a zero page is
       // appended so the file really holds it. No chain reaches it and the free list lacks it.
       PatchOs(db.path(), kCfOffPageCount, pages + 1);
       PatchOs(db.path(), EntryPos(pages), kCfEndOfChain);
       std::ofstream(db.path(), std::ios::binary | std::ios::app) << std::string(kCfPageSize, '\0');
     },
     "",
     "page is lost"},
    {"FreeListIntoAChain",
     true,
     {},
     [](TestDb& db) { PatchOs(db.path(), kCfOffFreeHead, ChainOf(db.path(), "Tasks.inr")[0]); },
     "",
     "on the free list and in the chain"},
    {"FreeListOutOfTheFile",
     true,
     {},
     [](TestDb& db) { PatchOs(db.path(), kCfOffFreeHead, 99999); },
     "",
     "the free list is broken"},
    {"DirectoryNameTwice",
     true,
     {},
     [](TestDb& db) {
       // The root's second entry takes the first one's name in capitals.
       std::fstream f(db.path(), std::ios::binary | std::ios::in | std::ios::out);
       std::string name(kCfNameField, '\0');
       // The root directory starts at page 1. The second entry gets the first one's name in
       // capitals, and the expected fault shows that the check compares names regardless of case.
       f.seekg(kCfPageSize);
       f.read(name.data(), kCfNameField);
       for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       f.seekp(kCfPageSize + kCfEntrySize);
       f.write(name.data(), kCfNameField);
     },
     "",
     "appears twice in the root directory"},
    {"RecordCountBeyondFile",
     false,
     {},
     [](TestDb& db) { db.PatchI32("Tasks.dat", 10, 45); },
     "Tasks.dat",
     "claims 45 records but the file holds 40"},
    {"RecordSizeBeyondItsFields",
     false,
     {},
     [](TestDb& db) {
       // Level 3: the record size follows the record count at offset 10.
       std::vector<uint8_t> size = db.Read("Tasks.dat", 14, 2);
       // Raising the record size leaves it larger than its fields need.
       ++size[0];
       db.Patch("Tasks.dat", 14, size);
     },
     "Tasks.dat",
     "the fields need"},
    {"AutoIncAboveCounter",
     false,
     {},
     [](TestDb& db) { db.PatchI32("Tasks.dat", db.FieldPos(3, kIdColumn), db.Counter() + 10); },
     "Tasks.dat",
     "is not below the counter"},
    {"MissingIndexKey",
     false,
     {.skip_title_key = 7},
     [](TestDb&) {},
     "ByTitle.ind",
     "record 7 has no key"},
    {"ExtraIndexKey",
     false,
     {.extra_title_key = 77},
     [](TestDb&) {},
     "ByTitle.ind",
     "extra key for record 77"},
    {"KeyNotMatchingRecord",
     false,
     {},
     [](TestDb& db) { db.Patch("Tasks.dat", db.FieldPos(4, kTitleColumn) + 1, {'X'}); },
     "ByTitle.ind",
     "key of record 4 does not match"},
    {"KeysOutOfOrder",
     false,
     {},
     [](TestDb& db) {
       // Items 1 and 2 of the root leaf (page 1 of 4096 bytes) change places.
       const int64_t item = 4096 + 4;
       const int32_t size = 2 + 4 + kTitleLength;
       std::vector<uint8_t> a = db.Read("ByTitle.ind", item, size);
       std::vector<uint8_t> b = db.Read("ByTitle.ind", item + size, size);
       // Two adjacent items of equal size swap places, which breaks the key order without changing
       // any count.
       db.Patch("ByTitle.ind", item, b);
       db.Patch("ByTitle.ind", item + size, a);
     },
     "ByTitle.ind",
     "keys out of order"},
    {"IndexKeyCountDiffersFromTree",
     false,
     {},
     [](TestDb& db) { db.PatchI32("ByTitle.ind", kHdrDescription + kDescKeyCount, 39); },
     "ByTitle.ind",
     "the description counts 39 keys; the tree holds 40"},
    {"IndexPageReachedTwice",
     false,
     {.records = 600},
     [](TestDb& db) {
       // Tasks.inr has 512-byte pages; the root's first item now leads to
       // the same child as its leftmost link.
       db.Patch("Tasks.inr", 512 + 4, db.Read("Tasks.inr", 512, 2));
     },
     "Tasks.inr",
     "page is reached twice"},
    {"MemoBlockInTwoChains",
     false,
     {},
     [](TestDb& db) {
       const std::vector<uint8_t> first = db.Read("Tasks.dat", db.FieldPos(1, kNoteColumn), 4);
       // Records 1 and 2 now share a first block. Record 1's walk claims the block, so record 2's
       // walk finds it owned by another id and reports two chains. Record 2's old blocks only
       // become an unowned note.
       db.Patch("Tasks.dat", db.FieldPos(2, kNoteColumn), first);
     },
     "Tasks.mmo",
     "block is in two chains"},
    {"MemoReferencePastEnd",
     false,
     {},
     [](TestDb& db) { db.PatchI32("Tasks.dat", db.FieldPos(3, kNoteColumn), 100000); },
     "Tasks.mmo",
     "lies past the end of the file"},
    {"MemoChainLeavesFile",
     false,
     {},
     [](TestDb& db) {
       // Record 3's note spans blocks; its first block's link goes nowhere.
       const int32_t first =
           le::GetI32(db.Read("Tasks.dat", db.FieldPos(3, kNoteColumn), 4).data());
       // Memo blocks are 256 bytes with the link word first. A link of 5000 lies past the highest
       // block, so the walk stops with "leaves the file".
       db.PatchI32("Tasks.mmo", int64_t{first} * 256, 5000);
     },
     "Tasks.mmo",
     "leaves the file"},
    {"MemoFirstFreeBeyondTheAppendBlock",
     false,
     {},
     [](TestDb& db) {
       const int32_t highest = le::GetI32(db.Read("Tasks.mmo", 4, 4).data());
       // The header holds the first free block at offset 0 and the highest block at 4. A first
       // free block of highest + 5 lies beyond the append block, highest + 1.
       db.PatchI32("Tasks.mmo", 0, highest + 5);
     },
     "Tasks.mmo",
     "lies beyond block"},
    {"MemoFreeChainEndsInsideNothing",
     false,
     {},
     [](TestDb& db) {
       // The last block made the free chain; its link goes past the block
       // the next one would be appended at.
       const int32_t highest = le::GetI32(db.Read("Tasks.mmo", 4, 4).data());
       db.PatchI32("Tasks.mmo", 0, highest);
       // The free chain becomes the highest block alone. Its link, highest + 7, lies past the
       // highest block but is not the append block, so the check reports "instead of block".
       db.PatchI32("Tasks.mmo", int64_t{highest} * 256, highest + 7);
     },
     "Tasks.mmo",
     "instead of block"},
    {"BlobBlockInTwoChains",
     false,
     {},
     [](TestDb& db) {
       const std::vector<uint8_t> first = db.Read("Tasks.dat", db.FieldPos(1, kDataColumn), 4);
       db.Patch("Tasks.dat", db.FieldPos(3, kDataColumn), first);
     },
     "Tasks.blb",
     "block is in two chains"},
    {"BlobLongerThanItsChain",
     false,
     {},
     [](TestDb& db) {
       // Record 2's blob of 504 bytes fills its one block; a length of 505
       // asks for a second block its chain does not have.
       const int32_t first =
           le::GetI32(db.Read("Tasks.dat", db.FieldPos(2, kDataColumn), 4).data());
       // Offset 4 of a blob's first block holds its length. With 512-byte blocks the first block
       // holds 504 bytes, so 505 leaves 1 byte over: blocks_left = 1 + (1 + 507) / 508 = 2. The
       // walk then follows the single block's link, which is not a valid block.
       db.PatchI32("Tasks.blb", int64_t{first} * 512 + 4, 505);
     },
     "Tasks.blb",
     "leaves the file"},
};

class DamagedDatabase : public ::testing::TestWithParam<std::tuple<Kind, Damage>> {};

TEST_P(DamagedDatabase, FaultIsFoundAndNamed) {
  const auto& [kind, damage] = GetParam();
  TestDb db(kind);
  db.Build(damage.build);
  damage.apply(db);
  TVdbCheckReport report;
  EXPECT_EQ(CheckDatabase(db.path(), report), TVdbCheckReport::kDamaged) << Dump(report);
  std::string file = damage.file;
  // In a container, an inner file's faults are filed under "\\" plus its name, and the container's
  // own faults under the container path.
  if (kind == Kind::kContainer) file = file.empty() ? db.path() : "\\" + file;
  EXPECT_TRUE(report.HasFault(damage.phrase, file)) << Dump(report);
}

std::string DamageName(const ::testing::TestParamInfo<std::tuple<Kind, Damage>>& info) {
  // Gives test names such as "Container_LostPage".
  return std::string(std::get<0>(info.param) == Kind::kDirectory ? "Directory" : "Container") +
         "_" + std::get<1>(info.param).name;
}

// Damage to the container's own structures exists only in a container.
std::vector<std::tuple<Kind, Damage>> AllDamages() {
  std::vector<std::tuple<Kind, Damage>> all;
  // The table has 21 entries, 5 of them container-only, so this yields 16 directory cases and 21
  // container cases.
  for (Kind kind : {Kind::kDirectory, Kind::kContainer})
    for (const Damage& d : kDamages)
      if (!d.container_only || kind == Kind::kContainer) all.emplace_back(kind, d);
  return all;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedDatabase, ::testing::ValuesIn(AllDamages()), DamageName);

TEST(CheckDatabase, WhatCannotBeOpenedIsStatusTwo) {
  TestDir dir;
  TVdbCheckReport missing;
  // A path that does not exist cannot be opened at all.
  EXPECT_EQ(CheckDatabase(dir / "nothing-here", missing), TVdbCheckReport::kCannotOpen);
  // 20000 bytes of 'x' lack the container signature, and the report must say so.
  std::ofstream(dir / "text.vdbd") << std::string(20000, 'x');
  TVdbCheckReport not_container;
  EXPECT_EQ(CheckDatabase(dir / "text.vdbd", not_container), TVdbCheckReport::kCannotOpen);
  EXPECT_NE(Dump(not_container).find("signature"), std::string::npos) << Dump(not_container);
}

TEST(CheckDatabase, DamagedTableHeaderIsAFaultNotAnOpeningFailure) {
  TestDb db(Kind::kDirectory);
  db.Build();
  // The check must report this as a table fault with status 1, not treat it as a database that
  // cannot be opened.
  db.PatchI32("Tasks.dat", 14, 0);  // record size 0 and field count 0
  TVdbCheckReport report;
  EXPECT_EQ(CheckDatabase(db.path(), report), TVdbCheckReport::kDamaged) << Dump(report);
  EXPECT_TRUE(report.HasFault("header cannot be read", "Tasks.dat")) << Dump(report);
}

}  // namespace
}  // namespace vdb::check_test

namespace vdb::check_test {
namespace {

// Random damage anywhere never crashes the check (the sanitizers watch) and
// never makes it write: whatever it finds, it answers one of its statuses.
TEST(CheckDatabase, RandomDamageEndsInAReport) {
  TestDb db(Kind::kContainer);
  db.Build({.records = 60});
  const std::string original = Slurp(db.path());
  // A fixed seed for this linear congruential generator makes every run apply the same damage. The
  // shift drops the low bits, which cycle quickly.
  uint32_t seed = 20261212;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int damaged = 0;
  for (int round = 0; round < 150; ++round) {
    std::string bytes = original;
    const int flips = 1 + static_cast<int>(next() % 8);
    // Each round makes 1 to 8 writes of a random byte at a random position, and a write may leave
    // a byte unchanged.
    for (int i = 0; i < flips; ++i) bytes[next() % bytes.size()] = static_cast<char>(next() & 0xFF);
    // Truncating rewrites the container from the damaged copy, so rounds never build on each
    // other's damage.
    std::ofstream(db.path(), std::ios::binary | std::ios::trunc) << bytes;
    TVdbCheckReport report;
    const int status = CheckDatabase(db.path(), report);
    ASSERT_TRUE(status == TVdbCheckReport::kClean || status == TVdbCheckReport::kDamaged ||
                status == TVdbCheckReport::kCannotOpen)
        << round;
    EXPECT_EQ(Slurp(db.path()), bytes) << round;
    if (status != TVdbCheckReport::kClean) ++damaged;
  }
  // Most flips land in data the formats constrain.
  EXPECT_GT(damaged, 0);
}

}  // namespace
}  // namespace vdb::check_test
