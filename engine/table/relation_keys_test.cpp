// Keys of real tables: rotated names, keys from value texts and back, links
// keyed by their master record, and the display text of linked records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/files/index/index_file.h"
#include "engine/table/index_keys.h"
#include "engine/table/navigation_test_util.h"
#include "engine/table/relation.h"
#include "engine/util/byte_order.h"

namespace vdb {
namespace {

using navtest::FsKind;
using navtest::World;
using Titles = std::vector<std::string>;

class RelationKeys : public ::testing::TestWithParam<FsKind> {
 protected:
  RelationKeys() : world_(GetParam()) {}

  // Painters 101.. with AutoInc values 100 + record number.
  TVdbRelation& Painters() {
    TVdbRelation& r = world_.CreateTasks("Tasks", true);
    World::Fill(r, {{"van ^Gogh", 1, 0}, {"Monet", 2, 0}, {"de ^Vries", 3, 0}, {"Klee", 4, 0}});
    return r;
  }

  // Notes with a link into Tasks: (text, AutoInc value of the task).
  TVdbRelation& Notes(const std::vector<std::pair<std::string, int32_t>>& rows) {
    {
      TVdbRelation maker(world_.services(), &world_.session());
      maker.SetTableName("Notes");
      maker.DataFile->SetLevel(3);
      EXPECT_EQ(maker.DataFile->AddFieldDef("Text", kFtString, "", "", 0, 20), 0);
      EXPECT_EQ(maker.DataFile->AddFieldDef("Task", kFtLink, "", "Tasks", 0, 0), 0);
      EXPECT_EQ(maker.CreateFiles(), 0) << world_.services().LastMessage();
    }
    TVdbRelation& r = world_.Open("Notes");
    TVdbDataFile& f = *r.DataFile;
    std::vector<uint8_t> rec(static_cast<size_t>(f.record_size()));
    int32_t n = 0;
    for (const auto& [text, task] : rows) {
      f.BlankRecord(rec.data());
      EXPECT_EQ(f.SetString(rec.data(), 1, text), 0);
      EXPECT_EQ(f.SetInt(rec.data(), 2, task), 0);
      EXPECT_EQ(f.WriteRecord(rec.data(), ++n), 0);
    }
    f.set_record_count(n);
    EXPECT_EQ(f.WriteRecordCount(), 0);
    EXPECT_EQ(r.ReindexAll(), 0);
    return r;
  }

  static std::string NoteText(TVdbRelation& r, int32_t n) {
    std::vector<uint8_t> rec(static_cast<size_t>(r.DataFile->record_size()));
    std::string t;
    if (r.DataFile->ReadRecord(rec.data(), n) >= 0) r.DataFile->GetString(rec.data(), 1, t);
    return t;
  }

  World world_;
};

TEST_P(RelationKeys, CaretNamesSortByTheirSecondPart) {
  TVdbRelation& r = Painters();
  // The indication index (slot 1) keys the title.
  r.SetAccess(1, kAccessByIndex);
  EXPECT_EQ(World::WalkTitles(r), (Titles{"van ^Gogh", "Klee", "Monet", "de ^Vries"}));

  // A key from a value text finds its record, and gives the record back.
  std::vector<uint8_t> key(kKeyBufferSize), found(kKeyBufferSize);
  ASSERT_EQ(r.BuildKeyFromText(1, "de ^Vries", key.data(), ',', 0), 0);
  ASSERT_EQ(r.Indexes[1]->File->FindKey(key.data(), found.data()), 0);
  EXPECT_EQ(le::GetI32(found.data()), 3);
  EXPECT_TRUE(r.KeysEqual(key.data(), found.data(), r.Indexes[1]->File->description()));
  std::vector<uint8_t> rec(static_cast<size_t>(r.DataFile->record_size()));
  r.RecordFromKey(found.data(), rec.data());
  std::string title;
  r.DataFile->GetString(rec.data(), 2, title);
  EXPECT_EQ(title, "de ^Vries");

  // Slot 0 of a table without AutoInc field gives an empty key.
  TVdbRelation& plain = world_.CreateTasks("Plain", false);
  std::fill(key.begin(), key.end(), 0xAA);
  ASSERT_EQ(plain.BuildKeyFromText(0, "whatever", key.data(), ',', 7), 0);
  EXPECT_EQ(le::GetI32(key.data()), 7);
  EXPECT_EQ(key[4], 0);
}

TEST_P(RelationKeys, LinkDisplayTextAndItsCache) {
  TVdbRelation& r = Painters();
  EXPECT_EQ(r.GetLinkDisplayText(102), "Monet");
  EXPECT_EQ(r.GetLinkDisplayText(101), "van ^Gogh");
  EXPECT_EQ(r.GetLinkDisplayText(0), "");
  EXPECT_EQ(r.GetLinkDisplayText(999), "");

  // A cached text is answered without reading the table again.
  std::vector<uint8_t> rec(static_cast<size_t>(r.DataFile->record_size()));
  ASSERT_EQ(r.DataFile->ReadRecord(rec.data(), 2), 0);
  ASSERT_EQ(r.DataFile->SetString(rec.data(), 2, "Manet"), 0);
  ASSERT_EQ(r.DataFile->WriteRecord(rec.data(), 2), 0);
  EXPECT_EQ(r.GetLinkDisplayText(102), "Monet");
  r.ClearAliasCache();
  EXPECT_EQ(r.GetLinkDisplayText(102), "Manet");

  // More values than the cache holds: it wraps round and stays right.
  std::vector<navtest::Row> more;
  for (int i = 0; i < 60; ++i) more.push_back({"P" + std::to_string(i), 0, 0});
  World::Fill(r, more);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(r.GetLinkDisplayText(105 + i), "P" + std::to_string(i));
  EXPECT_LE(r.AliasNext, kAliasCacheSize);
  EXPECT_EQ(r.GetLinkDisplayText(101), "van ^Gogh");

  TVdbRelation& plain = world_.CreateTasks("Plain", false);
  EXPECT_EQ(plain.GetLinkDisplayText(1), "");
  EXPECT_EQ(world_.services().LastError(), -98);
}

TEST_P(RelationKeys, LinksByIndicationTextAndByMasterRecord) {
  Painters();
  TVdbRelation& notes = Notes({{"sunflowers", 101},
                               {"water lilies", 102},
                               {"tulips", 103},
                               {"lost", 999},
                               {"haystacks", 102}});
  // The link-field index (".in1") keys the AutoInc value; a text value is
  // the master's indication.
  const int link = notes.IndexByName("Notes.in1");
  ASSERT_GT(link, 0);
  notes.SetAccess(link, kAccessByIndex);
  ASSERT_EQ(notes.SetRangeFor("", "Monet"), 0);
  std::vector<std::string> texts;
  for (int32_t n : World::Walk(notes)) texts.push_back(NoteText(notes, n));
  EXPECT_EQ(texts, (Titles{"water lilies", "haystacks"}));

  // Keyed by master record number: a missing master sorts last.
  TVdbIndexDescription by_master;
  by_master.segments[0] = TVdbIndexSegment{2, 4, kKeyTypeMasterRecord};
  const int temp = notes.FindLinkIndex(by_master, true, true);
  ASSERT_GT(temp, link) << world_.services().LastMessage();
  notes.SetAccess(temp, kAccessByIndex);
  notes.ClearRanges();
  texts.clear();
  for (int32_t n : World::Walk(notes)) texts.push_back(NoteText(notes, n));
  EXPECT_EQ(texts, (Titles{"sunflowers", "water lilies", "haystacks", "tulips", "lost"}));
}

INSTANTIATE_TEST_SUITE_P(Fs, RelationKeys,
                         ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         navtest::FsKindName);

}  // namespace
}  // namespace vdb
