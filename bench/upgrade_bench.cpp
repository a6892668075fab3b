// The change of an old database's 8-bit texts to wide ones at start, over
// 10,000 and 100,000 tasks with names, categories, links and every fourth
// with a note: the whole change (the exclusive opening, the backup, the
// copy, the table rebuilt with its indexes, the task-by-task comparison,
// the integrity check and the rename). The goal for 10,000 tasks is under
// two seconds. The old database is made once; each run starts from a copy
// of it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/store/text_upgrade.h"
#include "app/testing/old_form_database.h"

namespace plenara {
namespace {

namespace fs = std::filesystem;

std::string Made(int count) {
  static std::string dir = [] {
    char pattern[] = "/tmp/plenara-upgrade-bench-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  const std::string path = dir + "/old-" + std::to_string(count) + ".vdbd";
  if (fs::exists(path)) return path;
  std::vector<testing::OldFormTask> tasks;
  for (int i = 0; i < count; ++i) {
    testing::OldFormTask t;
    t.title = "Aufgabe Nr. " + std::to_string(i / 3) + " für Müller";
    t.sub_title = i % 3 == 0 ? "Schritt " + std::to_string(i) : t.title;
    if (i % 4 == 0) t.note = "Notizen zur Aufgabe " + std::to_string(i) + ": Café, Crème brûlée, €";
    t.category = "Kategorie " + std::to_string(i % 12);
    t.link = i % 10 == 0 ? "https://example.org/t/" + std::to_string(i) : "";
    t.period = std::to_string(i % 3);
    tasks.push_back(std::move(t));
  }
  testing::CreateOldFormDatabase(path, tasks);
  return path;
}

void BM_UpgradeText(benchmark::State& state) {
  const std::string old = Made(static_cast<int>(state.range(0)));
  const std::string db = old + ".run.vdbd";
  const std::string backup = old + ".backup.vdbd";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(db);
    fs::remove(backup);
    fs::copy_file(old, db);
    state.ResumeTiming();
    const TextUpgrade done = UpgradeTextFields(db, backup);
    if (done.outcome != TextUpgrade::Outcome::kUpgraded) state.SkipWithError(done.reason.c_str());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpgradeText)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace plenara
