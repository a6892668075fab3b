// Statements prepared against a table made by the relation code: the
// schema reads each open relation's columns, and the translation compiles
// and evaluates over the relation's record with the session's own coder
// and solver.
#include <gtest/gtest.h>

#include "engine/expr/coder.h"
#include "engine/expr/solver.h"
#include "engine/files/fs/test_dir.h"
#include "engine/sql/sql_test_util.h"
#include "engine/table/record_test_util.h"
#include "engine/util/calendar.h"

namespace vdb {
namespace {

using sqltest::ParseOne;
using sqltest::U8;

// A session's side of the schema: table name to the open relation's
// columns.
class RelationSchema : public TVdbSqlSchema {
 public:
  // columns_ grows in step with relations_, so index i of each refers to the same table.
  void Add(TVdbRelation* r) {
    relations_.push_back(r);
    columns_.emplace_back();
  }
  // A name written with or without ".dat" matches, and the first matching relation wins.
  const std::vector<TVdbColumnDesc>* TableColumns(const std::u16string& table) override {
    for (size_t i = 0; i < relations_.size(); ++i) {
      const std::u16string name = WidenAnsi(relations_[i]->GetTableName());
      if (!SameName(WithoutDatExtension(name), WithoutDatExtension(table))) continue;
      TVdbTableSource* source = relations_[i]->AsTableSource();
      // The cache is refilled from the relation's table source on every call. The returned pointer
      // stays valid until the next lookup of that table or the next Add, which may move columns_.
      columns_[i].clear();
      // Column numbers run from 1 to ColumnCount.
      for (int f = 1; f <= source->ColumnCount(); ++f) columns_[i].push_back(*source->Column(f));
      return &columns_[i];
    }
    return nullptr;
  }

 private:
  std::vector<TVdbRelation*> relations_;
  std::vector<std::vector<TVdbColumnDesc>> columns_;
};

class SqlOnRelation : public ::testing::Test {
 protected:
  // dir_ is declared before world_, so the directory exists when world_ is built from its path.
  SqlOnRelation() : world_(rectest::FsKind::kOsDirectory, dir_.path()) {}

  void SetUp() override {
    {
      // The maker lives only in this block; the table is opened afresh below through world_.
      TVdbRelation maker(world_.services(), &world_.session());
      maker.SetTableName("Tasks");
      TVdbDataFile& f = *maker.DataFile;
      f.SetLevel(3);
      // Fields are numbered from 1 in the order they are added here: Title is 2, Due 3, Starts 4,
      // and so on to Kind 8 and Note 9.
      ASSERT_EQ(f.AddFieldDef("Id", kFtAutoInc, "$Title:20", "", 0, 1), 0);
      ASSERT_EQ(f.AddFieldDef("Title", kFtString, "", "", 0, 20), 0);
      ASSERT_EQ(f.AddFieldDef("Due", kFtDate, "", "", 0, 0), 0);
      ASSERT_EQ(f.AddFieldDef("Starts", kFtTime, "", "", 0, 0), 0);
      ASSERT_EQ(f.AddFieldDef("Remind", kFtDateTime, "", "", 0, 0), 0);
      ASSERT_EQ(f.AddFieldDef("Prio", kFtSmallInt, "", "", 0, 0), 0);
      ASSERT_EQ(f.AddFieldDef("Done", kFtBoolean, "", "", 0, 0), 0);
      ASSERT_EQ(f.AddFieldDef("Kind", kFtEnum, "", "Home,Work", 0, 0), 0);
      ASSERT_EQ(f.AddFieldDef("Note", kFtMemo, "", "", 0, 0), 0);
      std::array<uint8_t, kIndicationSize> ind{};
      ind[0] = 2;
      ind[2] = 21;
      ind[4] = kFtString;
      f.SetIndication(ind);
      ASSERT_EQ(maker.CreateFiles(), 0) << world_.services().LastMessage();
    }
    tasks_ = world_.Open("Tasks");
    ASSERT_NE(tasks_, nullptr) << world_.services().LastMessage();
    schema_.Add(tasks_);
    TVdbDataFile& f = *tasks_->DataFile;
    uint8_t* rec = f.record();
    // The record starts blank, which leaves Note empty (the cases read it as null), and the
    // auto-increment Id is assigned before the other fields are set.
    f.BlankRecord(rec);
    tasks_->AssignAutoInc();
    ASSERT_EQ(f.SetString(rec, 2, "Rent"), 0);
    ASSERT_EQ(f.SetInt(rec, 3, PackDate(2006, 12, 24)), 0);
    // Starts holds minutes since midnight: 9 * 60 + 30 = 570 is 9:30.
    ASSERT_EQ(f.SetInt(rec, 4, 9 * 60 + 30), 0);
    // Remind holds a date and milliseconds: 13 * 3600000 + 5 * 60000 = 47,100,000 is 13:05 on that
    // date.
    ASSERT_EQ(f.SetDateTime(rec, 5, PackDate(2006, 12, 24), 13 * 3600000 + 5 * 60000), 0);
    ASSERT_EQ(f.SetInt(rec, 6, 3), 0);
    ASSERT_EQ(f.SetInt(rec, 7, 1), 0);
    // Kind 2 is the second label of "Home,Work"; the cases expect it to equal 'Work' and neither
    // 'Home' nor 1.
    ASSERT_EQ(f.SetInt(rec, 8, 2), 0);
    ASSERT_EQ(tasks_->AppendRecord(true, 0), 0) << world_.services().LastMessage();
  }

  // Whether the WHERE of the statement holds for the record.
  bool Holds(const std::u16string& where) {
    // A statement that fails to parse counts as not holding.
    auto s = ParseOne<TVdbSqlSelectCommand>(&schema_, u"select * from Tasks where " + where);
    if (s == nullptr) return false;
    std::u16string text;
    // The WHERE becomes the engine's expression text, which the session's coder compiles and its
    // solver tests against the current record.
    EXPECT_EQ(s->TranslateWhere(text), 0) << U8(where);
    TVdbTranslation t;
    EXPECT_EQ(CoderOf(world_.services()).Translate(0, 1, text, t), 0)
        << U8(text) << ": " << world_.services().LastMessage();
    return SolverOf(world_.services()).EvaluateCondition(t.code, kModeTest);
  }

  TestDir dir_;
  rectest::World world_;
  TVdbRelation* tasks_ = nullptr;
  RelationSchema schema_;
};

TEST_F(SqlOnRelation, ColumnsComeFromTheTable) {
  // The quoted name with ".dat" still finds the table, because RelationSchema compares names
  // without the extension.
  auto s = ParseOne<TVdbSqlSelectCommand>(&schema_, u"select * from 'Tasks.dat'");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ColumnType(u"Due"), ctDate);
  EXPECT_EQ(s->ColumnType(u"Tasks.Starts"), ctTime);
  EXPECT_EQ(s->ColumnType(u"Remind"), ctDateTime);
  EXPECT_EQ(s->ColumnType(u"Kind"), ctEnum);
  EXPECT_EQ(s->ColumnType(u"Id"), ctAutoInc);
  // An unknown column answers kSqlTypeUnknown rather than failing.
  EXPECT_EQ(s->ColumnType(u"Missing"), kSqlTypeUnknown);
}

// Each constant takes its column's type. Dates may be quoted or bare, times are written as H:MM,
// and date-times join date and time with a space or '_'. Booleans and numbers may come in quotes,
// and enums may be given by label.
TEST_F(SqlOnRelation, ConstantsCompareAsTheirColumnsValues) {
  const struct {
    const char16_t* where;
    bool holds;
  } cases[] = {
      {u"Due = '24.12.2006'", true},
      {u"Due = 24.12.2006", true},
      {u"Due > '1.1.2007'", false},
      {u"Starts = '9:30'", true},
      {u"Starts between 9:00 and '10:00'", true},
      {u"Remind > '24.12.2006 08:00' and Remind < 25.12.2006", true},
      {u"Remind = '24.12.2006_13:05'", true},
      {u"Prio = '3' and Done = TRUE", true},
      {u"Done = 'false'", false},
      {u"Kind = 'Work'", true},
      {u"Kind in ('Home', 1)", false},
      {u"Title like 'R%' and Note is null", true},
      {u"extract(hour from Starts) = 9 and extract(minute from Starts) = 30", true},
      {u"extract(hour from Remind) = 13 and extract(year from Due) = 2006", true},
      {u"substring(Title from 2 for 2) = 'en'", true},
      {u"trim(trailing 't' from Title) = 'Ren'", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Holds(c.where), c.holds) << U8(c.where);
}

}  // namespace
}  // namespace vdb
