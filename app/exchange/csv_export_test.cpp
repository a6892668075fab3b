/*
 * Tests the CSV writer by reading its output back with ReadCsv, a separate RFC 4180 reader. It
 * checks CsvField's quoting case by case, and a full task and an empty one going through field by
 * field under the header. It also checks that a zero end date, stored and read back through
 * MemoryDataModule and ReadTasks, comes out empty, and that an empty task list gives the header
 * alone.
 */
#include "app/exchange/csv_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/exchange/task_list.h"
#include "app/store/schema.h"
#include "app/testing/memory_data_module.h"

namespace plenara {
namespace {

// An RFC 4180 reader written apart from the writer: records of fields.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  // quoted marks that the field being read began with a quote, so the final check can tell a
  // pending empty quoted field from nothing at all.
  bool quoted = false, in_quotes = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_quotes) {
      // Inside quotes, a doubled quote is one literal quote, and a single quote closes the field.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        in_quotes = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      // A quote may only open a field; it must never follow unquoted characters.
      EXPECT_TRUE(field.empty()) << "a quote inside an unquoted field";
      in_quotes = quoted = true;
    } else if (c == ',') {
      record.push_back(std::move(field));
      field.clear();
      quoted = false;
    } else if (c == '\r') {
      // Outside quotes, a CR is dropped once it is checked to precede an LF, and that LF ends the
      // record. Inside quotes, both are kept as text.
      EXPECT_EQ(text[i + 1], '\n') << "CR without LF";
    } else if (c == '\n') {
      record.push_back(std::move(field));
      field.clear();
      records.push_back(std::move(record));
      record.clear();
      quoted = false;
    } else {
      field += c;
    }
  }
  EXPECT_FALSE(in_quotes) << "unterminated quote";
  // Well-formed output ends in a line end, which leaves no record, field or quote state pending.
  EXPECT_TRUE(record.empty() && field.empty() && !quoted) << "the last line has no line end";
  return records;
}

TEST(Csv, FieldsAreQuotedWhenTheyMustBe) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {" padded", "\" padded\""},
      {"padded ", "\"padded \""},
      {"in side", "in side"},
      {"Äpfel; Birnen", "Äpfel; Birnen"},
  };
  // The value is streamed with each failure, so a failing case names its input.
  for (const auto& [value, written] : cases) EXPECT_EQ(CsvField(value), written) << value;
}

TEST(Csv, OneLineOfEveryFieldPerTaskUnderTheFieldNames) {
  TaskRecord full;
  full.Title = "Shop, then \"cook\"";
  full.SubTitle = "Shop";
  full.RecordId = 7;
  full.issub = true;
  full.Note = "milk\r\neggs\n";
  full.DoDate = EncodeDate(2004, 5, 10);
  // 8 hours 30 minutes is 510 minutes, or 510/1440 of a day, so the reminder falls at 2004-05-09
  // 08:30:00.
  full.Reminderdate = EncodeDate(2004, 5, 9) + (8 * 60 + 30) / 1440.0;
  full.Priority = 2;
  full.Period = "1";
  full.HyperLinked = false;
  TaskRecord empty;

  // The header plus one record per task gives three records.
  const auto records = ReadCsv(TasksToCsv({full, empty}));
  ASSERT_EQ(records.size(), 3u);
  ASSERT_EQ(records[0].size(), kTaskFields.size());
  for (size_t i = 0; i < kTaskFields.size(); ++i) EXPECT_EQ(records[0][i], kTaskFields[i].name);

  const auto& row = records[1];
  ASSERT_EQ(row.size(), kTaskFields.size());
  // TaskField values count columns from 1, so one is taken off to index the row.
  const auto at = [&](TaskField f) { return row[static_cast<size_t>(f) - 1]; };
  EXPECT_EQ(at(kTitle), "Shop, then \"cook\"");
  EXPECT_EQ(at(kNote), "milk\r\neggs\n");
  EXPECT_EQ(at(kRecordId), "7");
  EXPECT_EQ(at(kIssub), "True");
  EXPECT_EQ(at(kHyperLinked), "False");
  EXPECT_EQ(at(kDoDate), "2004-05-10");
  EXPECT_EQ(at(kReminderdate), "2004-05-09 08:30:00");
  EXPECT_EQ(at(kPriority), "2");
  EXPECT_EQ(at(kPeriod), "1");
  // The full task leaves CompleteDate unset, so its column must be present but empty.
  EXPECT_EQ(at(kCompleteDate), "") << "null is an empty field";

  ASSERT_EQ(records[2].size(), kTaskFields.size());
  // A default task has every member null, so every field is empty.
  for (const std::string& f : records[2]) EXPECT_EQ(f, "");
}

// Earlier versions stored "no end date" as the zero date: the tasks an
// export reads have none, and the file shows none.
TEST(Csv, ATaskWithoutAnEndDateIsExportedWithoutOne) {
  testing::MemoryDataModule data;
  data.Open("ToDo.vdbd");
  TaskRecord zero;
  zero.Title = "Daily";
  zero.SortIndex = 1;
  // A zero end date goes into the store, and ReadTasks hands it back as no value.
  zero.UntilDate = 0.0;
  TaskRecord until = zero;
  until.UntilDate = EncodeDate(2004, 6, 30);
  TaskRecord none = zero;
  none.UntilDate.reset();
  for (const TaskRecord& t : {zero, until, none}) data.tasks().Add(t);
  const std::vector<TaskRecord> read = ReadTasks(data);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_FALSE(read[0].UntilDate.has_value());
  EXPECT_EQ(read[1].UntilDate, EncodeDate(2004, 6, 30));
  EXPECT_FALSE(read[2].UntilDate.has_value());
  const std::string csv = TasksToCsv(read);
  EXPECT_EQ(csv.find("1899"), std::string::npos) << csv;
  const auto records = ReadCsv(csv);
  // The header and three tasks. records[1] is the zero-dated task, records[2] the one with a real
  // end date.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1][kUntilDate - 1], "");
  EXPECT_EQ(records[2][kUntilDate - 1], "2004-06-30");
}

TEST(Csv, NoTasksGiveTheHeaderAlone) {
  const std::string csv = TasksToCsv({});
  EXPECT_EQ(ReadCsv(csv).size(), 1u);
  // The header's fixed start pins the names and order of the first columns.
  EXPECT_TRUE(csv.starts_with("Title,SubTitle,Ref,Subref,issub,"));
}

}  // namespace
}  // namespace plenara
