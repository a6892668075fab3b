// Test databases for the integrity checks: one table "Tasks" (AutoInc Id,
// String Title, SmallInt Prio, Memo Note, Blob Data) with its record-id
// index, a Title index named in its header, a memo and a blob file, written through the engine's
// file classes into an OS directory or a container. Keys are built here by
// hand, so that the checker's own key building is not what the tests trust.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/blob/blob_file.h"
#include "engine/files/blob/memo_file.h"
#include "engine/files/container/compound_create.h"
#include "engine/files/container/compound_file_intf.h"
#include "engine/files/fs/os_file_system.h"
#include "engine/files/fs/test_dir.h"
#include "engine/files/index/index_file.h"
#include "engine/files/table/data_file.h"
#include "engine/table/index_keys.h"
#include "engine/util/byte_order.h"

namespace vdb::check_test {

// Selects where TestDb puts the database: kDirectory writes the files straight into a temporary
// directory, kContainer writes them into one container file inside that directory.
enum class Kind { kDirectory, kContainer };

// Name generator for parameterized gtest instances, so a test's name shows which kind of storage
// it ran against.
inline std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
  return info.param == Kind::kDirectory ? "Directory" : "Container";
}

// Zero in either field means no damage: record numbers start at 1, so BuildIn never skips a key
// for 0, and it inserts the extra key only when extra_title_key is nonzero.
struct BuildOptions {
  int records = 40;
  int32_t skip_title_key = 0;   // record whose Title key is left out
  int32_t extra_title_key = 0;  // record number of a key for no record
};

// Columns count from 1 in field-definition order: Id 1, Title 2, Prio 3, Note 4, Data 5. BuildIn
// passes Prio's number as the literal 3.
constexpr int kIdColumn = 1;
constexpr int kTitleColumn = 2;
constexpr int kNoteColumn = 4;
constexpr int kDataColumn = 5;
constexpr int kTitleLength = 31;  // String 30 with its length byte

// Comparison callback shared by both indexes: context is the TVdbIndexDescription the index was
// set up with. The trailing uint8_t argument is ignored.
inline bool KeyLess(void* context, const uint8_t* a, const uint8_t* b, uint8_t) {
  return KeyRecordLess(*static_cast<const TVdbIndexDescription*>(context), 3, nullptr, a, b,
                       nullptr);
}

inline std::string TitleOf(int n) {
  // Titles repeat, so that record numbers decide between equal values.
  static const char* const kWords[] = {"pay rent",     "call Ann",   "buy milk",
                                       "water plants", "Zebra care", "apples"};
  // For n = 7, 7 % 6 = 1 gives "call Ann", the same title as records 1, 13 and 19.
  return kWords[n % 6];
}

// Blobs of 512-byte blocks: 504 bytes fill one block, 505 take two.
inline std::string DataOf(int n) {
  // Every fourth record has an empty blob. Other even records get exactly 504 bytes. Odd records
  // get 505 + 60n bytes, so n = 3 gives 685. Each byte holds the record number.
  if (n % 4 == 0) return "";
  return std::string(static_cast<size_t>(n % 2 == 0 ? 504 : 505 + 60 * n), static_cast<char>(n));
}

inline std::string NoteOf(int n) {
  // Every fifth record has an empty note. Other multiples of 3 get 700 bytes and the rest get 20,
  // all of the letter 'a' + n % 26, so n = 3 gives 700 'd's.
  if (n % 5 == 0) return "";
  // Some notes span several 256-byte blocks.
  return std::string(static_cast<size_t>(n % 3 == 0 ? 700 : 20), static_cast<char>('a' + n % 26));
}

class TestDb {
 public:
  explicit TestDb(Kind kind) : kind_(kind) {
    path_ = kind == Kind::kDirectory ? dir_.path() : dir_ / "ToDo.vdbd";
    if (kind == Kind::kContainer) {
      EXPECT_EQ(CreateCompoundFile(path_), 0);
    }
  }

  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }

  // Runs fn on a file system over the database, closed again afterwards so
  // that a container is committed.
  void WithFs(const std::function<void(TnvFileSystem*)>& fn) {
    if (kind_ == Kind::kDirectory) {
      TnvOSFileSystem fs;
      fs.SetRootDir(path_);
      fn(&fs);
    } else {
      TnvCompoundFileIntf fs(path_);
      fs.Open();
      // An ASSERT failing inside fn returns only from the lambda, so Close still runs and the
      // container is committed.
      fn(&fs);
      fs.Close();
    }
  }

  void Build(const BuildOptions& o = {}) {
    // Writes all five files in one file-system session, committed once at the end.
    WithFs([&](TnvFileSystem* fs) { BuildIn(fs, o); });
  }

  // Writes bytes into a file of the database.
  void Patch(const std::string& name, int64_t pos, const std::vector<uint8_t>& bytes) {
    WithFs([&](TnvFileSystem* fs) {
      // pos is an offset within the named file. In a container the name resolves to the inner
      // file, so the patch lands in that file's pages, not at a raw container offset.
      const int32_t h = fs->FileOpen(name, fmOpenReadWrite | fmShareDenyNone);
      ASSERT_GE(h, 0) << name;
      ASSERT_EQ(fs->FileWrite(h, bytes.data(), static_cast<int32_t>(bytes.size()), pos),
                static_cast<int32_t>(bytes.size()));
      fs->FileClose(h);
    });
  }
  void PatchI32(const std::string& name, int64_t pos, int32_t v) {
    std::vector<uint8_t> b(4);
    // Stores v as 4 little-endian bytes, the same encoding IdKey and TitleKey use for record
    // numbers.
    le::PutI32(b.data(), v);
    Patch(name, pos, b);
  }
  std::vector<uint8_t> Read(const std::string& name, int64_t pos, int32_t count) {
    // The buffer starts zero-filled, so after a failed ASSERT on a short read the caller still
    // gets count bytes.
    std::vector<uint8_t> out(static_cast<size_t>(count));
    WithFs([&](TnvFileSystem* fs) {
      const int32_t h = fs->FileOpen(name, fmOpenRead | fmShareDenyNone);
      ASSERT_GE(h, 0) << name;
      ASSERT_EQ(fs->FileRead(h, out.data(), count, pos), count);
      fs->FileClose(h);
    });
    return out;
  }

  // Position of a column of record n in "Tasks.dat".
  int64_t FieldPos(int32_t n, int column) {
    int64_t pos = 0;
    WithFs([&](TnvFileSystem* fs) {
      TVdbDataFile t(fs);
      t.SetFileName("Tasks.dat");
      t.SetOpenMode(fmOpenRead | fmShareDenyNone);
      ASSERT_EQ(t.OpenTable(), 0);
      // Record numbers count from 1: n = 3 gives header_size + 2 x record_size + the column's
      // offset. Sizes and offsets come from the file's own header, read on a fresh read-only open.
      pos = t.header_size() + int64_t{n - 1} * t.record_size() + t.ColumnOffset(column);
    });
    return pos;
  }
  int32_t Counter() {
    int32_t c = 0;
    WithFs([&](TnvFileSystem* fs) {
      TVdbDataFile t(fs);
      t.SetFileName("Tasks.dat");
      t.SetOpenMode(fmOpenRead | fmShareDenyNone);
      ASSERT_EQ(t.OpenTable(), 0);
      // Reads counter() from a fresh read-only open of Tasks.dat, so a test sees what the file
      // holds after any patch.
      c = t.counter();
    });
    return c;
  }

 private:
  static void Insert(TIndexFile& index, const std::vector<uint8_t>& key) {
    // This is an ASSERT in a void helper: a failed insert returns only from Insert, so BuildIn
    // goes on with the next record while the test is already marked failed.
    ASSERT_EQ(index.InsertKey(key.data()), 0);
  }

  // Order matters here. The table is created, closed and reopened before records are written. The
  // memo and blob files are opened before each record stores the references they return. Both
  // indexes start empty and get one key per record as it is written.
  void BuildIn(TnvFileSystem* fs, const BuildOptions& o) {
    TVdbDataFile t(fs);
    t.SetFileName("Tasks.dat");
    t.SetOpenMode(fmOpenReadWrite | fmShareExclusive);
    t.SetLevel(3);
    ASSERT_EQ(t.AddFieldDef("Id", kFtAutoInc, "$Title:30", "", 0, 1), 0);
    ASSERT_EQ(t.AddFieldDef("Title", kFtString, "", "", 0, 30), 0);
    ASSERT_EQ(t.AddFieldDef("Prio", kFtSmallInt, "", "", 0, 0), 0);
    ASSERT_EQ(t.AddFieldDef("Note", kFtMemo, "", "", 0, 0), 0);
    ASSERT_EQ(t.AddFieldDef("Data", kFtBlob, "", "", 0, 0), 0);
    // Only ByTitle.ind is named in the table header; Tasks.inr, the record-id index, is not in
    // this list.
    ASSERT_EQ(t.SetIndexNames({"ByTitle.ind"}), 0);
    ASSERT_EQ(t.CreateTable(), 0);
    t.CloseTable();
    ASSERT_EQ(t.OpenTable(), 0);

    TVdbMemoFile memo(fs);
    memo.Configure("Tasks.mmo", 0, fmOpenReadWrite | fmShareExclusive, 0);
    ASSERT_EQ(memo.CreateBlockFile(), 0);
    ASSERT_EQ(memo.OpenBlockFile(), 0);
    TVdbBlobFile blob(fs);
    blob.Configure("Tasks.blb", 0, fmOpenReadWrite | fmShareExclusive, 512);
    ASSERT_EQ(blob.CreateBlockFile(), 0);
    ASSERT_EQ(blob.OpenBlockFile(), 0);

    // Id keys have one 4-byte segment. Title keys have one 31-byte segment, the string with its
    // length byte.
    TVdbIndexDescription by_id;
    by_id.segments[0] = {kIdColumn, 4, kFtAutoInc};
    TVdbIndexDescription by_title;
    by_title.segments[0] = {kTitleColumn, kTitleLength, kFtString};
    TIndexCallbacks id_cb;
    id_cb.key_less = &KeyLess;
    id_cb.compare_context = &by_id;
    TIndexFile id_index(fs, id_cb);
    id_index.SetFileName("", "Tasks.inr");
    id_index.SetDescription(by_id);
    ASSERT_EQ(id_index.CreateIndex(4096), 0);
    // Both indexes use the same comparison and differ only in the description passed as context.
    // Each description must outlive its index, which holds because all of them are locals of
    // BuildIn.
    TIndexCallbacks title_cb = id_cb;
    title_cb.compare_context = &by_title;
    TIndexFile title_index(fs, title_cb);
    title_index.SetFileName("", "ByTitle.ind");
    title_index.SetDescription(by_title);
    ASSERT_EQ(title_index.CreateIndex(4096), 0);

    std::vector<uint8_t> rec(static_cast<size_t>(t.record_size()));
    for (int32_t n = 1; n <= o.records; ++n) {
      t.BlankRecord(rec.data());
      ASSERT_EQ(t.SetString(rec.data(), kTitleColumn, TitleOf(n)), 0);
      // Prio runs from 1 to 5.
      ASSERT_EQ(t.SetInt(rec.data(), 3, n % 5 + 1), 0);
      const int32_t ref = memo.WriteValue(0, NoteOf(n));
      ASSERT_GE(ref, 0);
      ASSERT_EQ(t.SetInt(rec.data(), kNoteColumn, ref), 0);
      const int32_t data = blob.WriteValue(0, DataOf(n));
      ASSERT_GE(data, 0);
      ASSERT_EQ(t.SetInt(rec.data(), kDataColumn, data), 0);
      // AssignAutoInc fills Id before the write. The Id key then reads Id back from the record
      // instead of assuming it equals n.
      ASSERT_EQ(t.AssignAutoInc(rec.data()), 0);
      ASSERT_EQ(t.WriteRecord(rec.data(), n), 0);
      // The count is written after every record, so a build that stops midway still leaves a count
      // matching the records written.
      t.set_record_count(n);
      ASSERT_EQ(t.WriteRecordCount(), 0);
      int64_t id = 0;
      ASSERT_EQ(t.GetInt(rec.data(), kIdColumn, id), 0);
      Insert(id_index, IdKey(n, static_cast<int32_t>(id)));
      if (n != o.skip_title_key) Insert(title_index, TitleKey(n, TitleOf(n)));
    }
    // No record has the title "ghost", and extra_title_key may lie beyond the records written.
    if (o.extra_title_key != 0) Insert(title_index, TitleKey(o.extra_title_key, "ghost"));
    ASSERT_EQ(id_index.CloseIndex(true), 0);
    ASSERT_EQ(title_index.CloseIndex(true), 0);
    memo.CloseBlockFile();
    blob.CloseBlockFile();
    t.CloseTable();
  }

  // Key layout is a 4-byte little-endian record number followed by the segment bytes. Record 2
  // with Id 7 gives 02 00 00 00 07 00 00 00.
  static std::vector<uint8_t> IdKey(int32_t n, int32_t id) {
    std::vector<uint8_t> k(8, 0);
    le::PutI32(k.data(), n);
    le::PutI32(k.data() + 4, id);
    return k;
  }
  // Record number, then the length byte and the text, zero-padded to kTitleLength. "buy milk"
  // gives length 8, eight characters and 22 zero bytes.
  static std::vector<uint8_t> TitleKey(int32_t n, const std::string& title) {
    std::vector<uint8_t> k(4 + kTitleLength, 0);
    le::PutI32(k.data(), n);
    k[4] = static_cast<uint8_t>(title.size());
    std::memcpy(k.data() + 5, title.data(), title.size());
    return k;
  }

  Kind kind_;
  // dir_ is the temporary directory both kinds live in. path_ is that directory itself or the
  // container file inside it.
  TestDir dir_;
  std::string path_;
};

}  // namespace vdb::check_test
