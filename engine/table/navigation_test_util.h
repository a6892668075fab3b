// A session-like setting for relation tests: services with the language, a
// database file system (an OS directory or a container), a catalog of the
// open relations, and a small task table filled directly through its data
// file, so that the index code is tested without the record operations.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/files/container/compound_create.h"
#include "engine/files/container/compound_file_intf.h"
#include "engine/files/fs/os_file_system.h"
#include "engine/files/fs/test_dir.h"
#include "engine/files/table/data_file.h"
#include "engine/session/services.h"
#include "engine/table/relation.h"

namespace vdb {

void InstallLanguage(TVdbServices& services);

namespace navtest {

enum class FsKind { kOsDirectory, kContainer };

inline std::string FsKindName(const ::testing::TestParamInfo<FsKind>& info) {
  return info.param == FsKind::kOsDirectory ? "OsDirectory" : "Container";
}

class Catalog : public TVdbTableCatalog {
 public:
  TVdbTableSource* Table(int number) override {
    for (auto& [n, r] : relations)
      if (n == number) return r->AsTableSource();
    return nullptr;
  }
  int FindTable(const std::u16string& name) override {
    for (auto& [n, r] : relations)
      if (WidenAnsi(r->GetTableName()) == name) return n;
    return 0;
  }
  std::vector<std::pair<int, TVdbRelation*>> relations;
};

// One task row: Title, Prio, Due (packed date) -- and the AutoInc value when
// the table has one.
struct Row {
  std::string title;
  int prio = 0;
  int32_t due = 0;
};

class World {
 public:
  explicit World(FsKind kind) : services_(1) {
    if (kind == FsKind::kOsDirectory) {
      auto os = std::make_unique<TnvOSFileSystem>();
      os->SetRootDir(dir_.path());
      services_.SetDatabaseFileSystem(std::move(os));
    } else {
      const std::string path = dir_ / "ToDo.vdbd";
      EXPECT_EQ(CreateCompoundFile(path), 0);
      auto container = std::make_unique<TnvCompoundFileIntf>(path);
      container->Open();
      services_.SetDatabaseFileSystem(std::move(container));
    }
    auto os = std::make_unique<TnvOSFileSystem>();
    os->SetRootDir(dir_.path());
    services_.SetOsFileSystem(std::move(os));
    services_.SetTables(&catalog_);
    InstallLanguage(services_);
  }
  ~World() {
    relations_.clear();
    services_.DatabaseFileSystem()->Close();
  }

  TVdbServices& services() { return services_; }
  TVdbRelationSession& session() { return session_; }

  // Creates the table "name" (Title String 20, Prio SmallInt, Due Date, and
  // with autoinc an AutoInc "Id" whose indication is the title) and opens it.
  TVdbRelation& CreateTasks(const std::string& name, bool autoinc,
                            uint16_t rights = kRightsAccessMask | kRightExclusive) {
    {
      TVdbRelation maker(services_, &session_);
      maker.SetTableName(name);
      TVdbDataFile& f = *maker.DataFile;
      f.SetLevel(3);
      int title_field = 1;
      if (autoinc) {
        EXPECT_EQ(f.AddFieldDef("Id", kFtAutoInc, "$Title:20", "", 0, 1), 0);
        title_field = 2;
      }
      EXPECT_EQ(f.AddFieldDef("Title", kFtString, "", "", 0, 20), 0);
      EXPECT_EQ(f.AddFieldDef("Prio", kFtSmallInt, "", "", 0, 0), 0);
      EXPECT_EQ(f.AddFieldDef("Due", kFtDate, "", "", 0, 0), 0);
      if (autoinc) {
        std::array<uint8_t, kIndicationSize> ind{};
        PutI16Le(ind.data(), title_field);
        PutI16Le(ind.data() + 2, 21);
        ind[4] = kFtString;
        f.SetIndication(ind);
      }
      EXPECT_EQ(maker.CreateFiles(), 0) << services_.LastMessage();
    }
    return Open(name, rights);
  }

  TVdbRelation& Open(const std::string& name,
                     uint16_t rights = kRightsAccessMask | kRightExclusive) {
    auto r = std::make_unique<TVdbRelation>(services_, &session_);
    const int number = static_cast<int>(relations_.size()) + 1;
    r->SetHandle(TRelationList::MakeRelationHandle(1, number));
    TRelationList::Instance().SetRelation(r->GetHandle(), r.get());
    r->SetTableName(name);
    r->SetRights(rights);
    EXPECT_EQ(r->Open(), 0) << services_.LastMessage();
    catalog_.relations.emplace_back(number, r.get());
    relations_.push_back(std::move(r));
    return *relations_.back();
  }

  void CloseAll() {
    for (auto& r : relations_) r->Close();
    relations_.clear();
    catalog_.relations.clear();
  }

  // Appends rows straight into the data file and rebuilds every index.
  static void Fill(TVdbRelation& r, const std::vector<Row>& rows) {
    TVdbDataFile& f = *r.DataFile;
    std::vector<uint8_t> rec(static_cast<size_t>(f.record_size()));
    int32_t n = f.record_count();
    const int first = f.has_autoinc() ? 2 : 1;
    for (const Row& row : rows) {
      f.BlankRecord(rec.data());
      ++n;
      if (f.has_autoinc()) {
        ASSERT_EQ(f.SetInt(rec.data(), 1, 100 + n), 0);
      }
      ASSERT_EQ(f.SetString(rec.data(), first, row.title), 0);
      ASSERT_EQ(f.SetInt(rec.data(), first + 1, row.prio), 0);
      ASSERT_EQ(f.SetInt(rec.data(), first + 2, row.due), 0);
      ASSERT_EQ(f.WriteRecord(rec.data(), n), 0);
    }
    f.set_record_count(n);
    ASSERT_EQ(f.WriteRecordCount(), 0);
    ASSERT_EQ(r.ReindexAll(), 0) << r.Services.LastMessage();
  }

  static std::string TitleOf(TVdbRelation& r, int32_t n) {
    std::vector<uint8_t> rec(static_cast<size_t>(r.DataFile->record_size()));
    if (r.DataFile->ReadRecord(rec.data(), n) < 0) return "?";
    std::string t;
    r.DataFile->GetString(rec.data(), r.DataFile->has_autoinc() ? 2 : 1, t);
    return t;
  }

  // Walks the current order from its first record (or its last, backwards)
  // and answers the record numbers.
  static std::vector<int32_t> Walk(TVdbRelation& r, bool forward = true) {
    std::vector<int32_t> seen;
    bool end = false;
    int32_t n = r.GotoFirstOrLast(forward, end);
    while (!end && seen.size() < 1000) {
      seen.push_back(n);
      r.DataFile->set_current_record(n);
      n = r.Skip(forward, end);
    }
    return seen;
  }
  static std::vector<std::string> WalkTitles(TVdbRelation& r, bool forward = true) {
    std::vector<std::string> titles;
    for (int32_t n : Walk(r, forward)) titles.push_back(TitleOf(r, n));
    return titles;
  }

 private:
  static void PutI16Le(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }

  TestDir dir_;
  TVdbServices services_;
  TVdbRelationSession session_;
  Catalog catalog_;
  std::vector<std::unique_ptr<TVdbRelation>> relations_;
};

}  // namespace navtest
}  // namespace vdb
