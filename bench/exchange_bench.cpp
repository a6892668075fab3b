// The exports and the import of the program's tasks at 1,000 and 10,000
// tasks: CSV and iCalendar written, and an iCalendar file read back into
// tasks (the database's own work is measured elsewhere).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/exchange/csv_export.h"
#include "app/exchange/ics_export.h"
#include "app/exchange/ics_import.h"
#include "app/store/codes.h"

namespace {

using namespace plenara;

// Builds n tasks whose fields cycle with i, so the exports meet every case they handle. Titles
// carry a comma and notes carry a newline and a semicolon. Type and status take the values 0 to 2,
// and Priority takes 1 to 5; for i = 7 that gives status 1, typedo 1 and Priority 3.
std::vector<TaskRecord> Tasks(int n) {
  std::vector<TaskRecord> out;
  for (int i = 0; i < n; ++i) {
    TaskRecord t;
    t.Title = t.SubTitle = "Task number " + std::to_string(i) + ", with a comma";
    t.RecordId = t.Subref = i + 1;
    t.issub = false;
    t.Note = "A note of a few words\nover two lines; number " + std::to_string(i);
    t.Enterdate = EncodeDate(2004, 1, 1) + i % 365;
    t.DoDate = t.ListDate = EncodeDate(2004, 5, 1) + i % 400;
    t.Priority = 1 + i % 5;
    t.status = i % 3;
    t.typedo = i % 3;
    t.Category = "Category " + std::to_string(i % 15);
    t.showindailyoption = 1;
    t.daysbefore = 0;
    t.SortIndex = 1;
    // Only tasks of the recurring type get period, occurrence and schedule fields; the other tasks
    // keep their defaults.
    if (t.typedo == Code(TaskType::kRecurring)) {
      t.Period = std::to_string(i % 3);
      t.Occur = 1 + i % 4;
      t.Shedbase = 1;
      t.Weekends = 0;
    }
    // A reminder falls 0.375 of a day after DoDate, and DoDate has been set above for every task.
    if (t.typedo == Code(TaskType::kReminder)) t.Reminderdate = *t.DoDate + 0.375;
    // Only status 2 gets a CompleteDate, copied from DoDate.
    if (t.status == 2) t.CompleteDate = t.DoDate;
    out.push_back(std::move(t));
  }
  return out;
}

void BM_ExportCsv(benchmark::State& state) {
  const auto tasks = Tasks(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TasksToCsv(tasks));
  // Items are counted as iterations times tasks, so the reported rate is in tasks per second.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExportCsv)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ExportIcs(benchmark::State& state) {
  const auto tasks = Tasks(static_cast<int>(state.range(0)));
  // The same time and name go into every call, so each iteration writes identical text.
  for (auto _ : state) benchmark::DoNotOptimize(TasksToIcs(tasks, 38117.5, "bench"));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExportIcs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadIcs(benchmark::State& state) {
  // The iCalendar text is built once before the loop, so only ReadIcsTasks on that same text is
  // timed.
  const std::string file = TasksToIcs(Tasks(static_cast<int>(state.range(0))), 38117.5, "bench");
  for (auto _ : state) benchmark::DoNotOptimize(ReadIcsTasks(file, 38117, {}));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadIcs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
