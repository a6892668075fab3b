// Condition evaluation over a million in-memory records.
//
// The allocation counter shows that evaluating a condition allocates nothing
// per record once the solver's scratch values have grown.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/expr/coder.h"
#include "engine/expr/solver.h"
#include "engine/session/services.h"

namespace {

// Counts each call of the global operator new below. Relaxed order is enough because only totals
// are read, on the thread that runs the loop.
std::atomic<uint64_t> g_allocations{0};

}  // namespace

// The replacement pair below is malloc and free on both sides; the compiler
// cannot see that through the inlined standard operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  // The count is taken before malloc, so a failed allocation is still counted. A request for zero
  // bytes asks malloc for one byte, so a usable non-null pointer comes back.
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
// The sized delete also ends in free, to match the malloc in operator new.
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace vdb {
namespace {

constexpr int32_t kRecords = 1000000;

// Three columns held column-wise: Title, status, Priority.
class TaskColumns : public TVdbTableSource, public TVdbTableCatalog {
 public:
  // Fills one million rows. Titles cycle through five words, three of which begin with 'A'. Status
  // is i % 3 and Priority is 1 + i % 5; row index 4 gives Almonds, status 1 and Priority 5.
  TaskColumns() {
    columns_.resize(3);
    columns_[0].name = u"Title";
    columns_[0].type = ctString;
    columns_[0].size = 40;
    columns_[1].name = u"status";
    columns_[1].type = ctSmallInt;
    columns_[2].name = u"Priority";
    columns_[2].type = ctSmallInt;
    const char16_t* words[] = {u"Apples", u"Bananas", u"Avocados", u"Cherries", u"Almonds"};
    for (int32_t i = 0; i < kRecords; ++i) {
      titles_.emplace_back(words[i % 5]);
      status_.push_back(static_cast<int16_t>(i % 3));
      priority_.push_back(static_cast<int16_t>(1 + i % 5));
    }
  }

  std::u16string TableName() override { return u"ToDoEvents"; }
  int ColumnCount() override { return 3; }
  const TVdbColumnDesc* Column(int field) override {
    return field >= 1 && field <= 3 ? &columns_[static_cast<size_t>(field - 1)] : nullptr;
  }
  // Fields are numbered from 1 and rows from 1, hence current_ - 1. Any field other than 1 or 2
  // reads Priority, and the second argument is ignored.
  int16_t ReadField(int field, uint8_t, TVdbVariant& out) override {
    size_t r = static_cast<size_t>(current_ - 1);
    switch (field) {
      case 1:
        out.type = vtAnsi;
        out.text.assign(titles_[r]);
        return 0;
      case 2:
        out.SetNumber(status_[r]);
        return 0;
      default:
        out.SetNumber(priority_[r]);
        return 0;
    }
  }
  // Writes and links are refused with nonzero codes, because conditions here only read.
  int16_t WriteField(int, const TVdbVariant&) override { return 34; }
  int16_t FollowLink(int) override { return 40; }
  std::vector<TVdbKeyColumn> IndexKey() override { return {}; }
  void SetRange(const std::u16string&, const std::u16string&) override {}
  void ResetRange() override {}
  int32_t RecordCount() override { return kRecords; }
  int32_t CurrentRecord() override { return current_; }
  // Only stores the row number, and ReadField indexes with it, so callers keep it between 1 and
  // kRecords.
  bool GoRecord(int32_t record) override {
    current_ = record;
    return true;
  }

  TVdbTableSource* Table(int number) override { return number == 1 ? this : nullptr; }
  int FindTable(const std::u16string& name) override { return name == u"ToDoEvents" ? 1 : 0; }

 private:
  std::vector<TVdbColumnDesc> columns_;
  std::vector<std::u16string> titles_;
  std::vector<int16_t> status_;
  std::vector<int16_t> priority_;
  int32_t current_ = 1;
};

// Built on first use and never destroyed. The million rows are made once and shared by both
// benchmarks, and the first call comes before any timed loop.
TaskColumns& Tasks() {
  static TaskColumns* tasks = new TaskColumns();
  return *tasks;
}

void RunCondition(benchmark::State& state, const std::u16string& condition) {
  TVdbServices services(1);
  services.SetTables(&Tasks());
  InstallLanguage(services);
  uint64_t mask = 0;
  std::string code;
  // Compiles the condition text into code once, outside the loop; a nonzero result skips the
  // benchmark.
  if (CoderOf(services).TranslateText(0, 1, condition, mask, code) != 0) {
    state.SkipWithError("translation failed");
    return;
  }
  TVdbCoreSolver& solver = SolverOf(services);
  int64_t matches = 0;
  uint64_t allocations = 0;
  for (auto _ : state) {
    // One warm-up record lets the scratch values reach their size.
    Tasks().GoRecord(1);
    solver.EvaluateCondition(code, kModeTest);
    uint64_t before = g_allocations.load(std::memory_order_relaxed);
    for (int32_t r = 1; r <= kRecords; ++r) {
      Tasks().GoRecord(r);
      matches += solver.EvaluateCondition(code, kModeTest) ? 1 : 0;
    }
    // Only allocations made during the million-record pass are added.
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
  }
  benchmark::DoNotOptimize(matches);
  state.SetItemsProcessed(state.iterations() * kRecords);
  // Allocations divided by iterations times records; the value is 0 when no per-record allocation
  // happens.
  state.counters["allocs_per_record"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * kRecords);
}

void BM_StatusAndPriority(benchmark::State& state) {
  RunCondition(state, u"status < 2 and Priority <= 3");
}
void BM_TitleLike(benchmark::State& state) {
  RunCondition(state, u"Title like 'A*'");
}

BENCHMARK(BM_StatusAndPriority)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitleLike)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vdb
