// Parsing, preparing and translating the day view's statement, which the
// day view runs for every date it shows; the goal is a few microseconds.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/sql/sql_parser.h"

namespace vdb {
namespace {

// The task table's columns, by name.
class TaskSchema : public TVdbSqlSchema {
 public:
  // Only the name and type are set on each column descriptor; the other members keep their
  // defaults.
  TaskSchema() {
    const struct {
      const char16_t* name;
      int16_t type;
    } fields[] = {{u"Title", ctString},
                  {u"SubTitle", ctString},
                  {u"Ref", ctInteger},
                  {u"Subref", ctInteger},
                  {u"issub", ctBoolean},
                  {u"hassubs", ctBoolean},
                  {u"Note", ctMemo},
                  {u"Enterdate", ctDate},
                  {u"StartDate", ctDate},
                  {u"CompleteDate", ctDate},
                  {u"UntilDate", ctDate},
                  {u"NextDate", ctDate},
                  {u"Occur", ctInteger},
                  {u"Period", ctString},
                  {u"ListDate", ctDate},
                  {u"DoDate", ctDate},
                  {u"RecordId", ctAutoInc},
                  {u"Weekstring", ctSmallInt},
                  {u"Monthdates", ctString},
                  {u"monthdays", ctInteger},
                  {u"Weekends", ctSmallInt},
                  {u"Priority", ctInteger},
                  {u"typedo", ctInteger},
                  {u"status", ctInteger},
                  {u"Showindaily", ctBoolean},
                  {u"showindailyoption", ctInteger},
                  {u"daysbefore", ctInteger},
                  {u"Category", ctString},
                  {u"delstatus", ctBoolean},
                  {u"Shedbase", ctInteger},
                  {u"Reminderdate", ctDateTime},
                  {u"SortIndex", ctInteger},
                  {u"Hyperlink", ctString},
                  {u"HyperLinked", ctBoolean}};
    for (const auto& f : fields) {
      TVdbColumnDesc d;
      d.name = f.name;
      d.type = f.type;
      columns_.push_back(d);
    }
  }
  const std::vector<TVdbColumnDesc>* TableColumns(const std::u16string& table) override {
    return SameName(WithoutDatExtension(table), u"ToDoEvents") ? &columns_ : nullptr;
  }

 private:
  std::vector<TVdbColumnDesc> columns_;
};

// Two branches joined by OR: open tasks listed up to the date, and tasks completed on that date.
// Both require SortIndex 1 and showindailyoption 1, and the result is ordered by Title and
// RecordId.
const std::u16string kDayView =
    u"select * from ToDoEvents where (ListDate <= 5.3.2004  and  status <> 2 and SortIndex = 1 "
    u"and showindailyoption = 1) or (CompleteDate = 5.3.2004 and status = 2 and SortIndex = 1 "
    u"and showindailyoption = 1) order by Title, RecordId";

void BM_DayViewParse(benchmark::State& state) {
  TaskSchema schema;
  for (auto _ : state) {
    // A new parser is made on each iteration, so its construction is timed with the parse, and the
    // command is freed at the end of each iteration.
    TSqlParser parser(&schema, nullptr, kDayView, 0, false);
    std::unique_ptr<TVdbSqlCommand> c = parser.Parse();
    benchmark::DoNotOptimize(c.get());
  }
}
BENCHMARK(BM_DayViewParse);

// What the view does for each date: parse, prepare, translate the WHERE.
void BM_DayViewParseAndTranslate(benchmark::State& state) {
  TaskSchema schema;
  std::u16string where;
  for (auto _ : state) {
    TSqlParser parser(&schema, nullptr, kDayView, 0, false);
    std::unique_ptr<TVdbSqlCommand> c = parser.Parse();
    // The cast relies on Parse returning a select command for this statement.
    static_cast<TVdbSqlSelectCommand&>(*c).TranslateWhere(where);
    benchmark::DoNotOptimize(where.data());
  }
  // The label shows the length of the last translated condition.
  state.SetLabel(std::to_string(where.size()) + " characters of condition");
}
BENCHMARK(BM_DayViewParseAndTranslate);

// Translating a prepared command again, as after each new parameter value.
void BM_DayViewTranslate(benchmark::State& state) {
  TaskSchema schema;
  TSqlParser parser(&schema, nullptr, kDayView, 0, false);
  std::unique_ptr<TVdbSqlCommand> c = parser.Parse();
  auto& s = static_cast<TVdbSqlSelectCommand&>(*c);
  // Prepare runs once before the loop, so only TranslateWhere is timed.
  s.Prepare();
  std::u16string where;
  for (auto _ : state) {
    s.TranslateWhere(where);
    benchmark::DoNotOptimize(where.data());
  }
}
BENCHMARK(BM_DayViewTranslate);

}  // namespace
}  // namespace vdb
