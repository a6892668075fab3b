// A small session for the record-operation tests: services with the
// language, the database's file system (an OS directory or a container),
// the connection settings a relation takes from its session, a catalog of the
// open relations, and a task table made through the relation itself.
//
// Fields of the task table: Id (AutoInc, indication Title), Title (String
// 20), Prio (SmallInt), Note (Memo); optionally Score and Rank, calculated.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/files/container/compound_create.h"
#include "engine/files/container/compound_file_intf.h"
#include "engine/files/fs/os_file_system.h"
#include "engine/files/fs/test_dir.h"
#include "engine/files/index/index_file.h"
#include "engine/session/services.h"
#include "engine/session/variant.h"
#include "engine/table/relation.h"

namespace vdb {

void InstallLanguage(TVdbServices& services);

namespace rectest {

enum class FsKind { kOsDirectory, kContainer };

inline std::string FsKindName(const ::testing::TestParamInfo<FsKind>& info) {
  return info.param == FsKind::kOsDirectory ? "OsDirectory" : "Container";
}

inline constexpr uint16_t kShared = kRightsAccessMask;
inline constexpr uint16_t kExclusive = kRightsAccessMask | kRightExclusive;

class Catalog : public TVdbTableCatalog {
 public:
  TVdbTableSource* Table(int number) override {
    for (auto& [n, r] : relations) {
      if (n == number) return r->AsTableSource();
    }
    return nullptr;
  }
  int FindTable(const std::u16string& name) override {
    for (auto& [n, r] : relations) {
      if (WidenAnsi(r->GetTableName()) == name) return n;
    }
    return 0;
  }
  std::vector<std::pair<int, TVdbRelation*>> relations;
};

struct TableOptions {
  bool unique_title = false;  // the indication index refuses equal titles
  bool computed = false;      // Score = Rank + 1 (listed first), Rank = Prio * 10
  bool blob = false;          // a last column Data of type Blob
};

// One process's view of a database directory. Several worlds (in one
// process or after fork) may share a directory.
class World {
 public:
  World(FsKind kind, const std::string& dir, int32_t connection = 1)
      : kind_(kind), dir_(dir), services_(1) {
    auto os = std::make_unique<TnvOSFileSystem>();
    os->SetRootDir(dir);
    os_ = os.get();
    if (kind == FsKind::kOsDirectory) {
      auto db = std::make_unique<TnvOSFileSystem>();
      db->SetRootDir(dir);
      services_.SetDatabaseFileSystem(std::move(db));
    } else {
      const std::string path = dir + "/ToDo.vdbd";
      if (!os_->FileExists("ToDo.vdbd")) {
        EXPECT_EQ(CreateCompoundFile(path), 0);
      }
      auto container = std::make_unique<TnvCompoundFileIntf>(path);
      container->Open();
      services_.SetDatabaseFileSystem(std::move(container));
    }
    services_.SetOsFileSystem(std::move(os));
    services_.SetTables(&catalog_);
    InstallLanguage(services_);
    session_.connection_id = connection;
    session_.user_name = "user" + std::to_string(connection);
  }
  ~World() {
    CloseAll();
    services_.DatabaseFileSystem()->Close();
  }

  TVdbServices& services() { return services_; }
  TVdbRelationSession& session() { return session_; }
  TnvFileSystem* fs() { return services_.DatabaseFileSystem(); }
  TnvFileSystem* os() { return os_; }
  FsKind kind() const { return kind_; }

  void Create(const std::string& name, const TableOptions& options = {}) {
    TVdbRelation maker(services_, &session_);
    maker.SetTableName(name);
    maker.UniqueIndication = options.unique_title;
    TVdbDataFile& f = *maker.DataFile;
    f.SetLevel(3);
    ASSERT_EQ(f.AddFieldDef("Id", kFtAutoInc, "$Title:20", "", 0, 1), 0);
    ASSERT_EQ(f.AddFieldDef("Title", kFtString, "", "", 0, 20), 0);
    ASSERT_EQ(f.AddFieldDef("Prio", kFtSmallInt, "", "", 0, 0), 0);
    ASSERT_EQ(f.AddFieldDef("Note", kFtMemo, "", "", 0, 0), 0);
    if (options.computed) {
      ASSERT_EQ(f.AddFieldDef("Score", kFtInteger, "Rank + 1", "", kFieldComputed, 0), 0);
      ASSERT_EQ(f.AddFieldDef("Rank", kFtInteger, "Prio * 10", "", kFieldComputed, 0), 0);
    }
    if (options.blob) {
      ASSERT_EQ(f.AddFieldDef("Data", kFtBlob, "", "", 0, 0), 0);
    }
    std::array<uint8_t, kIndicationSize> ind{};
    ind[0] = 2;  // field Title
    ind[2] = 21;
    ind[4] = kFtString;
    f.SetIndication(ind);
    ASSERT_EQ(maker.CreateFiles(), 0) << services_.LastMessage();
  }

  // Opens a table; nullptr (and the engine error in services) on failure.
  TVdbRelation* Open(const std::string& name, uint16_t rights = kShared) {
    auto r = std::make_unique<TVdbRelation>(services_, &session_);
    const int number = static_cast<int>(relations_.size()) + 1;
    r->SetHandle(TRelationList::MakeRelationHandle(1, number));
    r->SetTableName(name);
    r->SetRights(rights);
    if (r->Open() != 0) return nullptr;
    catalog_.relations.emplace_back(number, r.get());
    relations_.push_back(std::move(r));
    return relations_.back().get();
  }

  void CloseAll() {
    for (auto& r : relations_) r->Close();
    relations_.clear();
    catalog_.relations.clear();
  }

 private:
  FsKind kind_;
  std::string dir_;
  TVdbServices services_;
  TnvOSFileSystem* os_ = nullptr;
  TVdbRelationSession session_;
  Catalog catalog_;
  std::vector<std::unique_ptr<TVdbRelation>> relations_;
};

// Field access on a relation's record buffer.
inline std::string Title(TVdbRelation& r, const uint8_t* record = nullptr) {
  std::string t;
  r.DataFile->GetString(record != nullptr ? record : r.DataFile->record(), 2, t);
  return t;
}
inline int32_t IdOf(TVdbRelation& r, const uint8_t* record = nullptr) {
  int64_t v = 0;
  r.DataFile->GetInt(record != nullptr ? record : r.DataFile->record(), 1, v);
  return static_cast<int32_t>(v);
}

// Appends a task through the record operations; answers AppendRecord's result.
inline int16_t Append(TVdbRelation& r, const std::string& title, int prio = 1) {
  r.DataFile->BlankRecord(r.DataFile->record());
  r.AssignAutoInc();
  r.DataFile->SetString(r.DataFile->record(), 2, title);
  r.DataFile->SetInt(r.DataFile->record(), 3, prio);
  return r.AppendRecord(true, 0);
}

// The titles in record-number order.
inline std::vector<std::string> Titles(TVdbRelation& r) {
  std::vector<std::string> out;
  std::vector<uint8_t> rec(static_cast<size_t>(r.DataFile->record_size()));
  for (int32_t n = 1; n <= r.GetRecordCount(); ++n) {
    if (r.DataFile->ReadRecord(rec.data(), n) < 0) {
      out.push_back("?");
      continue;
    }
    out.push_back(Title(r, rec.data()));
  }
  return out;
}

// Every index holds exactly one key per record, built from that record.
inline ::testing::AssertionResult IndexesConsistent(TVdbRelation& r) {
  std::vector<uint8_t> rec(static_cast<size_t>(r.DataFile->record_size()));
  const int32_t count = r.GetRecordCount();
  for (int s = r.FirstUsableSlot(); s <= r.TopIndex; ++s) {
    if (r.Indexes[s] == nullptr) continue;
    if (r.EnsureIndexOpen(s) != 0)
      return ::testing::AssertionFailure() << "slot " << s << " closed";
    TIndexFile& file = *r.Indexes[s]->File;
    std::vector<int> seen(static_cast<size_t>(count) + 1, 0);
    std::array<uint8_t, kKeyBufferSize> key{};
    std::array<uint8_t, kKeyBufferSize> expect{};
    int16_t res = file.FirstKey(key.data());
    int32_t keys = 0;
    while (res == 0 && keys <= count + 1) {
      ++keys;
      const int32_t n = static_cast<int32_t>(key[0] | (key[1] << 8) | (key[2] << 16) |
                                             (static_cast<uint32_t>(key[3]) << 24));
      if (n < 1 || n > count) {
        return ::testing::AssertionFailure() << "slot " << s << " has a key of record " << n;
      }
      ++seen[static_cast<size_t>(n)];
      r.DataFile->ReadRecord(rec.data(), n);
      expect.fill(0);
      r.BuildKey(s, rec.data(), expect.data(), n);
      if (std::memcmp(expect.data(), key.data(), static_cast<size_t>(file.key_size())) != 0) {
        return ::testing::AssertionFailure()
               << "slot " << s << " key of record " << n << " is stale";
      }
      std::array<uint8_t, kKeyBufferSize> next{};
      res = file.NextKey(key.data(), next.data());
      key = next;
    }
    for (int32_t n = 1; n <= count; ++n) {
      if (seen[static_cast<size_t>(n)] != 1) {
        return ::testing::AssertionFailure() << "slot " << s << " holds record " << n << " "
                                             << seen[static_cast<size_t>(n)] << " times";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace rectest
}  // namespace vdb
