// The reminder scan that runs every second: a tick over 100 and 1,000 open
// reminders of which none is due (the usual case), the reminder query open
// as the scan keeps it. The rows are canned: reading the query afresh (once
// a minute) belongs to the SQL workloads.
#include <benchmark/benchmark.h>

#include <string>

#include "app/reminders/reminders.h"
#include "app/store/queries.h"
#include "app/testing/memory_data_module.h"

namespace plenara {
namespace {

class Quiet : public Sound, public Notifier, public Messages {
 public:
  void Play(const QString&) override {}
  bool Available() override { return false; }
  bool Notify(const QString&, const QString&, const QStringList&,
              std::function<void(const QString&)>) override {
    return false;
  }
  void Error(const QString&) override {}
  void Information(const QString&) override {}
};

void BM_ReminderTick(benchmark::State& state) {
  const TDateTime now = 38117.5;  // 10 May 2004, noon
  testing::MemoryDataModule data;
  std::vector<testing::Row> rows;
  for (int i = 0; i < state.range(0); ++i) {
    rows.push_back({std::string("Reminder ") + std::to_string(i), std::monostate{}, int64_t{0},
                    now + 1 + i, int64_t{i + 1}});
  }
  data.query(QueryName::VdbQuery3).answer = [&rows](const std::string&) { return rows; };
  data.Open("ToDo.vdbd");
  FixedClock clock{now};
  Quiet quiet;
  Reminders reminders(data, clock, quiet, quiet, quiet);
  reminders.Start();
  for (auto _ : state) {
    reminders.Tick();
    benchmark::DoNotOptimize(reminders.shown());
  }
  if (reminders.shown()) state.SkipWithError("a reminder popped up");
}
BENCHMARK(BM_ReminderTick)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace plenara

BENCHMARK_MAIN();
