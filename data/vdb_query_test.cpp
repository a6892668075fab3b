// The query component over the application's task table: its five queries
// opened, filtered and read, SQL replaced at run time, parameters, ExecSQL,
// a master data source, and errors with their messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/store/queries.h"
#include "data/data_test_util.h"
#include "data/date_time.h"
#include "data/errors.h"
#include "data/vdb_query.h"

namespace vdb::data::test {
namespace {

// Runs body and returns the message of any std::exception it throws, or an empty string when none
// is thrown; the tests compare error messages this way.
template <class Body>
std::string Raised(Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Reads one field's text from every record from First to Eof, so the dataset is left past its last
// record.
std::vector<std::string> Column(TDataSet& d, const char* name) {
  std::vector<std::string> out;
  for (d.First(); !d.Eof(); d.Next()) out.push_back(d.FieldByName(name).AsString());
  return out;
}

class QueryTest : public DataTest {
 protected:
  // Connects the shared database and points the fixture's query at it; each test starts with the
  // query closed and without SQL.
  void SetUp() override {
    DataTest::SetUp();
    Connect(db_);
    query_.SetDatabaseName("VdbDatabase1");
  }

  // A reminder among the tasks, for the reminder query.
  void AddReminder() {
    // Adds a sixth task through a table so the reminder query has a row; its time is 8.5/24 of a
    // day past midnight, shown as 08:30:00.
    TVdbTable tasks(nullptr, "VdbTable1");
    tasks.SetDatabaseName("VdbDatabase1");
    tasks.SetTableName("ToDoEvents.dat");
    tasks.Open();
    tasks.Insert();
    tasks.FieldByName("Title").SetAsString("Take the pills");
    tasks.FieldByName("typedo").SetAsInteger(2);
    tasks.FieldByName("SortIndex").SetAsInteger(1);
    tasks.FieldByName("Note").SetAsString("Two after breakfast");
    TDateTime at = 0;
    ASSERT_TRUE(TryEncodeDate(2024, 3, 5, at));
    tasks.FieldByName("Reminderdate").SetAsDateTime(at + 8.5 / 24);
    tasks.Post();
  }

  TVdbDatabase db_{nullptr, "VdbDatabase1"};
  TVdbQuery query_{nullptr, "VdbQuery2"};
};

// Opens each defined query with its own SQL and RequestLive, checks the field order from
// FieldAt(1), then checks records per query; closing must leave each one unprepared because Open
// prepared only for its own run.
TEST_F(QueryTest, TheApplicationsQueriesOpenAndRead) {
  AddReminder();
  for (const plenara::QueryDef& def : plenara::kQueries) {
    if (def.initial_sql.empty()) continue;  // the report query, written per use
    SCOPED_TRACE(std::string(def.object_name));
    TVdbQuery q(nullptr, std::string(def.object_name));
    q.SetDatabaseName("VdbDatabase1");
    q.RequestLive = def.request_live;
    q.SetSQLText(def.initial_sql);
    q.Open();
    ASSERT_TRUE(q.Active());
    ASSERT_EQ(q.FieldCount(), static_cast<int>(def.fields.size()));
    for (size_t i = 0; i < def.fields.size(); ++i) {
      EXPECT_EQ(q.FieldAt(static_cast<int>(i) + 1).FieldName(), def.fields[i].name);
    }
    switch (def.name) {
      case plenara::QueryName::VdbQuery1:
        EXPECT_EQ(Column(q, "Title"),
                  (std::vector<std::string>{"Book hotel", "Call Anna", "Discarded draft",
                                            "Write report"}));
        break;
      case plenara::QueryName::VdbQuery2:
        EXPECT_EQ(q.RecordCount(), 6);
        EXPECT_EQ(q.FieldByName("RecordId").AsInteger(), 1);
        EXPECT_EQ(q.FieldByName("Note").AsString(), "About the party on Saturday");
        // The day view's "Hide completed" filter on the static result.
        q.SetFilter(std::string(plenara::kViewQueryFilter));
        q.SetFiltered(true);
        EXPECT_EQ(q.RecordCount(), 5);
        EXPECT_EQ(q.FieldByName("Title").AsString(), "Call Anna");
        // Changed while filtered, it takes effect at once.
        q.SetFilter("status < 2 and SortIndex = 1");
        EXPECT_EQ(Column(q, "Title"), (std::vector<std::string>{"Call Anna", "Write report",
                                                                "Book hotel", "Take the pills"}));
        q.SetFiltered(false);
        // Turning the filter off brings back all six records, both in the count and when walked.
        EXPECT_EQ(q.RecordCount(), 6);
        EXPECT_EQ(Column(q, "Title").size(), 6u);
        break;
      case plenara::QueryName::VdbQuery3:
        ASSERT_EQ(q.RecordCount(), 1);
        EXPECT_EQ(q.FieldByName("Title").AsString(), "Take the pills");
        EXPECT_EQ(q.FieldByName("Note").AsString(), "Two after breakfast");
        EXPECT_EQ(q.FieldByName("Reminderdate").DisplayText(), "05/03/2024 08:30:00");
        // The added reminder is the sixth record written, so its RecordId is 6.
        EXPECT_EQ(q.FieldByName("RecordId").AsInteger(), 6);
        break;
      case plenara::QueryName::VdbQuery7:
        EXPECT_EQ(Column(q, "Description"),
                  (std::vector<std::string>{"", "Home", "Travel", "Work"}));
        break;
      case plenara::QueryName::VdbQuery6:
        break;
    }
    q.Close();
    // Open prepared on demand and unprepared again, so nothing stays prepared after Close.
    EXPECT_FALSE(q.Prepared());
  }
}

// New SQL closes the query; values of names that remain survive, matched case-insensitively
// ("prio" and "Prio"); a date parameter selects one day.
TEST_F(QueryTest, NewSqlOnAnOpenQueryClosesItAndRunsAtTheNextOpen) {
  query_.SetSQLText("select Title from ToDoEvents where Priority = :Prio order by Title");
  ASSERT_EQ(query_.Params().Count(), 1);
  query_.ParamByName("prio").SetValue(3);
  query_.Open();
  EXPECT_EQ(Column(query_, "Title"), (std::vector<std::string>{"Discarded draft", "Write report"}));
  // The parameter keeps its value when the new text names it too.
  query_.SetSQLText(
      "select Title, Priority from ToDoEvents\nwhere Priority >= :Prio and Category = :Cat");
  EXPECT_FALSE(query_.Active());
  ASSERT_EQ(query_.Params().Count(), 2);
  EXPECT_EQ(query_.ParamByName("Prio").Value, TVariant(3));
  query_.ParamByName("Cat").SetValue("Travel");
  query_.Open();
  EXPECT_EQ(Column(query_, "Title"), (std::vector<std::string>{"Book hotel"}));
  // A date parameter, as the report query takes its range.
  TDateTime day = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 3, 5, day));
  query_.SetSQLText("select count(*) as N from ToDoEvents where DoDate = :Day");
  query_.ParamByName("Day").SetValue(TVariant::FromDateTime(day));
  query_.Open();
  EXPECT_EQ(query_.FieldByName("N").AsInteger(), 5);
  // The missing name is quoted in the message as it was asked for.
  EXPECT_EQ(Raised([&] { query_.ParamByName("Nope"); }), "Parameter 'Nope' not found");
}

TEST_F(QueryTest, ParametersAreFoundAndPassedAsText) {
  // Only A and b count: the quoted, commented, doubled-colon and x:y forms are skipped, and ":a"
  // repeats "A".
  EXPECT_EQ(TVdbQuery::ParamNames(
                "select * from T where a = :A and b = ':no' and c = \":nor\" and d = :b\n"
                "-- :comment\nand e = :a and f::g and h = x:y"),
            (std::vector<std::string>{"A", "b"}));
  TDateTime day = 0;
  ASSERT_TRUE(TryEncodeDate(2004, 3, 5, day));
  struct Case {
    TVariant value;
    bool blob;
    std::string text;
    int16_t type;
  };
  // Each row pairs a value with the text and numeric type code ParamText must give; the codes are
  // the engine constants' values.
  const Case cases[] = {
      {TVariant(), false, "", -1},
      {TVariant(-42), false, "-42", 16},
      {TVariant(int64_t{5000000000}), false, "5000000000", 20},
      {TVariant(2.5), false, "2.5", 3},
      {TVariant(1e20), false, "100000000000000000000", 3},
      {TVariant(true), false, "true", 5},
      {TVariant("Grüße"), false, "Grüße", 18},
      {TVariant(std::string("\x01\x00\x02", 3)), true, std::string("\x01\x00\x02", 3), 11},
      {TVariant::FromDateTime(day), false, "05.03.2004", 6},
      {TVariant::FromDateTime(day + 14.5 / 24), false, "5.3.2004_14:30:00.000", 17},
      {TVariant::FromDateTime(14.5 / 24), false, "14:30", 13},
  };
  for (const Case& c : cases) {
    // Bound is set, but ParamText does not look at it.
    TParam p{"P", c.value, c.blob, true};
    EXPECT_EQ(TVdbQuery::ParamText(p), std::make_pair(c.text, c.type)) << c.text;
  }
}

// Runs an update twice, once prepared on demand and once after an explicit Prepare, then through
// the provider form; the query's own SQL and parameter values must survive ExecuteProvider.
TEST_F(QueryTest, ExecSqlChangesRecordsAndCountsThem) {
  query_.SetSQLText("update ToDoEvents set Priority = :P where Category = :C");
  query_.ParamByName("P").SetValue(4);
  query_.ParamByName("C").SetValue("Home");
  query_.ExecSQL();
  EXPECT_EQ(query_.RowsAffected(), 2);
  // ExecSQL unprepares a statement it prepared itself.
  EXPECT_FALSE(query_.Prepared());
  // Prepared once, run twice.
  query_.Prepare();
  query_.ParamByName("C").SetValue("Work");
  query_.ExecSQL();
  EXPECT_EQ(query_.RowsAffected(), 2);
  // An explicit Prepare survives ExecSQL.
  EXPECT_TRUE(query_.Prepared());
  query_.SetPrepared(false);
  // The provider form: "?" in order.
  TParam five{"", TVariant(5), false, true};
  TParam travel{"", TVariant("Travel"), false, true};
  EXPECT_EQ(query_.ExecuteProvider("update ToDoEvents set Priority = ? where Category = ?",
                                   {five, travel}),
            1);
  // ExecuteProvider put back the text it replaced with its ":P0" form.
  EXPECT_EQ(query_.SQLText(), "update ToDoEvents set Priority = :P where Category = :C");
  EXPECT_EQ(query_.ParamByName("C").Value, TVariant("Work"));
  query_.SetSQLText("select Title from ToDoEvents where Priority = 4 order by Title");
  query_.Open();
  EXPECT_EQ(Column(query_, "Title"),
            (std::vector<std::string>{"Call Anna", "Discarded draft", "Pay rent", "Write report"}));
  // ExecSQL on an open query is refused by CheckInactive.
  EXPECT_EQ(Raised([&] { query_.ExecSQL(); }), "Cannot perform this operation on an open dataset");
}

TEST_F(QueryTest, AMasterSourceGivesTheParametersAndReopensTheQuery) {
  TVdbTable tasks(nullptr, "VdbTable1");
  tasks.SetDatabaseName("VdbDatabase1");
  tasks.SetTableName("ToDoEvents.dat");
  TDataSource source(nullptr, "DataSource1");
  source.SetDataSet(&tasks);
  tasks.Open();
  query_.SetSQLText("select Title, Note from ToDoEvents where Category = :Category");
  query_.SetDataSource(&source);
  query_.Open();
  EXPECT_EQ(Column(query_, "Title"), (std::vector<std::string>{"Call Anna", "Pay rent"}));
  // Locating another task in the master reopens the query with that task's Category, so the titles
  // change without an explicit Open.
  ASSERT_TRUE(tasks.Locate("RecordId", {3}, 0));  // a Work task
  EXPECT_TRUE(query_.Active());
  EXPECT_EQ(Column(query_, "Title"), (std::vector<std::string>{"Discarded draft", "Write report"}));
  // A source over the query itself would close a loop, so SetDataSource refuses it, naming the
  // query twice.
  TDataSource own(nullptr, "DataSource2");
  own.SetDataSet(&query_);
  EXPECT_EQ(Raised([&] { query_.SetDataSource(&own); }),
            "DataSource property of query VdbQuery2 refers to a data source that is itself "
            "linked to VdbQuery2");
  query_.Close();
}

TEST_F(QueryTest, ErrorsAndTheirMessages) {
  // No lines, and lines of only blanks, both count as no text, for Open and ExecSQL alike.
  EXPECT_EQ(Raised([&] { query_.Open(); }), "The SQL statement contains no text");
  query_.SetSQL({"", "  "});
  EXPECT_EQ(Raised([&] { query_.Open(); }), "The SQL statement contains no text");
  EXPECT_EQ(Raised([&] { query_.ExecSQL(); }), "The SQL statement contains no text");

  // A typo on the third line: the message starts with the filled-in position and shows the SQL
  // from that column on its own line.
  query_.SetSQL({"select Title", "from ToDoEvents", "wher status = 1"});
  try {
    query_.Open();
    ADD_FAILURE() << "a syntax error opened";
  } catch (const EVellixSQLError& e) {
    EXPECT_EQ(e.Row(), 3);
    EXPECT_GT(e.Column(), 0);
    EXPECT_EQ(e.ErrorCode(), -59);
    const std::string m = e.what();
    EXPECT_EQ(m.rfind("The SQL command has an error at row 3, column " +
                          std::to_string(e.Column()) + ":\n",
                      0),
              0u)
        << m;
    // The erroneous part of the SQL on a line of its own.
    EXPECT_NE(m.find("\nstatus = 1\n"), std::string::npos) << m;
    EXPECT_EQ(m.back(), '.');
  }
  // A syntax error leaves the query neither open nor prepared.
  EXPECT_FALSE(query_.Active());
  EXPECT_FALSE(query_.Prepared());

  // An unknown table fails in Prepare as an engine error, so the message begins with the step's
  // name.
  query_.SetSQLText("select Title from Nowhere");
  const std::string m = Raised([&] { query_.Open(); });
  EXPECT_EQ(m.rfind("Preparing SQL statement: ", 0), 0u) << m;
  EXPECT_FALSE(query_.Active());

  // A statement with no result set cannot be opened, and the message quotes its SQL.
  query_.SetSQLText("update ToDoEvents set Priority = 1");
  EXPECT_EQ(Raised([&] { query_.Open(); }),
            "The statement returned no result set: update ToDoEvents set Priority = 1");
  EXPECT_FALSE(query_.Active());
}

}  // namespace
}  // namespace vdb::data::test
