// The jobs of the command line: done in order on the database (created when
// missing), reported on standard output; a failure gives status 1 with the
// reason on standard error and leaves the database as it was.
#include "app/safety/batch.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <QStringList>

#include "app/safety/safety_test_util.h"

namespace plenara {
namespace {

using safety_test::Folder;
using testing::MemoryDataModule;

// What a run printed.
struct Output {
  // Starts at -1 so a run that never set it cannot pass for 0 or 1.
  int status = -1;
  std::string out, err;
};

class Batch : public ::testing::Test {
 protected:
  // Runs the command line as a program would, with "plenara" in front as the program name. Each
  // run gets a fresh file-backed module, and memory streams stand in for `out` and `err`. It
  // checks that the line parses cleanly and counts as a batch job.
  Output Plenara(QStringList args) {
    args.prepend(QStringLiteral("plenara"));
    const CommandLine line = ParseCommandLine(args);
    EXPECT_TRUE(line.error.isEmpty()) << line.error.toStdString();
    EXPECT_TRUE(HasBatchJob(line));
    MemoryDataModule data;
    data.use_files = true;
    char* out_buf = nullptr;
    char* err_buf = nullptr;
    size_t out_size = 0, err_size = 0;
    // Each buffer holds the written text only after fclose, and is then released with free.
    FILE* out = open_memstream(&out_buf, &out_size);
    FILE* err = open_memstream(&err_buf, &err_size);
    Output run;
    run.status =
        RunBatch(line, data, clock,
                 {QString::fromStdString(db), DatabaseLocation::Source::kCommandLine}, out, err);
    std::fclose(out);
    std::fclose(err);
    run.out.assign(out_buf, out_size);
    run.err.assign(err_buf, err_size);
    std::free(out_buf);
    std::free(err_buf);
    // Checked after every run, passed or failed.
    EXPECT_FALSE(data.Connected()) << "every run closes the database";
    return run;
  }
  // Opens the database file anew, to see what the run left on disk.
  std::vector<std::string> Tasks() {
    MemoryDataModule data;
    data.use_files = true;
    data.Open(db);
    return safety_test::TaskNames(data);
  }
  QString Path(const std::string& name) { return QString::fromStdString(dir / name); }

  Folder dir;
  std::string db = dir / "ToDo.vdbd";
  // 0.375 of a day after midnight is 09:00, which gives the "090000" in the backup name below.
  FixedClock clock{EncodeDate(2004, 5, 10) + 0.375};
};

const std::string kTwoToDos =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
    "BEGIN:VTODO\r\nSUMMARY:Paint the fence\r\nDUE;VALUE=DATE:20040601\r\nEND:VTODO\r\n"
    "BEGIN:VEVENT\r\nSUMMARY:Party\r\nEND:VEVENT\r\n"
    "BEGIN:VTODO\r\nSUMMARY:Buy paint\r\nEND:VTODO\r\n"
    "END:VCALENDAR\r\n";

// The options are given in a shuffled order; the output shows the jobs in the fixed order.
TEST_F(Batch, EveryJobIsDoneInOrderOnTheDatabase) {
  safety_test::MakeDatabase(db, {"Shop"});
  safety_test::Write(dir / "in.ics", kTwoToDos);
  const Output run =
      Plenara({"--database", Path("ToDo.vdbd"), "--export-csv", Path("out.csv"), "--import-ics",
               Path("in.ics"), "--export-ics", Path("out.ics"), "--backup"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The 3 exported tasks are "Shop" plus the 2 imported to-dos. The event is skipped, and the
  // to-do without DUE gets a note.
  EXPECT_EQ(run.out,
            "Your tasks were backed up to " + dir / "backups/ToDo-2004-05-10-090000.vdbd" +
                ".\n"
                "Imported 2 tasks from " +
                dir / "in.ics" +
                ".\n\n"
                "Skipped 1 item:\n"
                "- the event \"Party\" (line 7): an event is not a to-do.\n\n"
                "Notes:\n"
                "- the to-do \"Buy paint\" (line 10): it has no due date: it is due today.\n"
                "Wrote 3 tasks to " +
                dir / "out.csv" +
                ".\n"
                "Wrote 3 tasks to " +
                dir / "out.ics" + ".\n");
  EXPECT_EQ(Tasks(), (std::vector<std::string>{"Shop", "Paint the fence", "Buy paint"}));
  const std::string csv = safety_test::Read(dir / "out.csv");
  EXPECT_NE(csv.find("\r\nPaint the fence,Paint the fence,"), std::string::npos) << csv;
  EXPECT_NE(safety_test::Read(dir / "out.ics").find("SUMMARY:Buy paint"), std::string::npos);

  // The backup holds the database before the import.
  MemoryDataModule backup;
  backup.use_files = true;
  backup.Open(dir / "backups/ToDo-2004-05-10-090000.vdbd");
  EXPECT_EQ(safety_test::TaskNames(backup), std::vector<std::string>{"Shop"});
}

TEST_F(Batch, AMissingDatabaseIsCreatedFirst) {
  const Output run = Plenara({"--database", Path("ToDo.vdbd"), "--export-csv", Path("out.csv")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Wrote 0 tasks to " + dir / "out.csv" + ".\n");
  EXPECT_TRUE(Tasks().empty());
}

TEST_F(Batch, AFailureStopsTheRunWithItsReasonAndChangesNothing) {
  safety_test::MakeDatabase(db, {"Shop"});
  const std::string before = safety_test::Read(db);
  // The first 90 bytes stop inside the DUE line of the first to-do: 17 + 13 + 13 + 25 make 68, and
  // the DUE line runs to byte 93.
  safety_test::Write(dir / "cut.ics", kTwoToDos.substr(0, 90));
  struct Case {
    QStringList args;
    std::string says;
  };
  // The first two cases run the same import and check two parts of one message.
  const Case cases[] = {
      {{"--import-ics", Path("cut.ics")}, "Nothing was imported from " + dir / "cut.ics"},
      {{"--import-ics", Path("cut.ics")}, "it is cut short"},
      {{"--import-ics", Path("missing.ics")}, "Cannot open " + dir / "missing.ics"},
      {{"--export-csv", Path("no/such/folder/out.csv")}, "No such file or directory"},
      {{"--export-ics", Path("ToDo.vdbd")}, "is the database itself"},
      {{"--import-ics", Path("cut.ics"), "--export-csv", Path("late.csv")}, "cut short"},
  };
  for (const Case& c : cases) {
    QStringList args = c.args;
    args << "--database" << Path("ToDo.vdbd");
    const Output run = Plenara(args);
    EXPECT_EQ(run.status, 1) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err << "\n  should say: " << c.says;
    EXPECT_TRUE(run.err.starts_with("plenara: ")) << run.err;
    // The database bytes must be unchanged after every failing case.
    EXPECT_EQ(safety_test::Read(db), before) << c.says;
  }
  // An empty read of late.csv shows that the job after the failed one never wrote it.
  EXPECT_FALSE(safety_test::Read(dir / "late.csv").size()) << "no job after the failed one";

  // An import goes only into a database in good order.
  safety_test::Write(dir / "in.ics", kTwoToDos);
  // With the file damaged, the import is refused at the integrity check, before the database is
  // opened.
  safety_test::Damage(db);
  const std::string damaged = safety_test::Read(db);
  const Output run = Plenara({"--database", Path("ToDo.vdbd"), "--import-ics", Path("in.ics")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("is damaged"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Start Plenara to restore a backup"), std::string::npos) << run.err;
  EXPECT_EQ(safety_test::Read(db), damaged);
}

}  // namespace
}  // namespace plenara
