// Rebuilding the day view and the category view from the rows of the view
// query: UpdateDaily and PopulateBars over 1,000 and 10,000 tasks, first
// the views' own work (the rows are canned: the query's time is measured
// with the SQL workloads), then with the widgets drawing the result.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <memory>
#include <string>

#include "app/shell/main_window_state.h"
#include "app/store/settings.h"
#include "app/store/task_record.h"
#include "app/testing/memory_data_module.h"
#include "app/views/category_view.h"
#include "app/views/category_view_widget.h"
#include "app/views/day_view.h"
#include "app/views/day_view_widget.h"
#include "app/views/view_icons.h"
#include "app/views/view_sql.h"

namespace plenara {
namespace {

const TDateTime kToday = 38117;  // 10 May 2004

class NoMessages : public Messages {
 public:
  void Error(const QString&) override {}
  void Information(const QString&) override {}
};

// `count` tasks of twelve categories, a third of them sub-tasks in groups of
// three, some overdue, some ahead, some complete, with notes here and
// there; the view query answers all of them, in the order of whichever
// view asks.
struct Database {
  explicit Database(int count) {
    // Filled before it opens: an open table would sift itself after each.
    for (int i = 0; i < count; ++i) {
      TaskRecord r;
      const bool sub = i % 3 == 0;
      r.Title = "Task " + std::to_string(sub ? i / 9 : i);
      r.SubTitle = sub ? "Step " + std::to_string(i) : *r.Title;
      r.issub = sub;
      r.Note = i % 4 == 0 ? std::string("Remember the details of task ") + std::to_string(i)
                          : std::string();
      r.DoDate = kToday + (i % 11) - 5;
      r.ListDate = *r.DoDate - 2;
      r.status = i % 7 == 0 ? 2 : i % 5 == 0 ? 1 : 0;
      r.typedo = i % 3;
      // The sub-tasks of a group share its category.
      r.Category = "Category " + std::to_string((sub ? i / 9 : i) % 12);
      r.Priority = i % 5 + 1;
      r.SortIndex = 1;
      r.showindailyoption = 1;
      data.tasks().Add(r);
    }
    data.Open("bench");
    // Each view gets the rows in its query's order.
    const auto text = [](const testing::Row& row, TaskField field) {
      return std::get<std::string>(row[field - 1]);
    };
    day_rows = data.tasks().rows();
    for (const testing::Row& row : day_rows) {
      if (std::get<int64_t>(row[kStatus - 1]) != 2) category_rows.push_back(row);
    }
    std::stable_sort(day_rows.begin(), day_rows.end(), [&](const auto& a, const auto& b) {
      return text(a, kTitle) < text(b, kTitle);
    });
    std::stable_sort(category_rows.begin(), category_rows.end(), [&](const auto& a, const auto& b) {
      return std::pair(text(a, kCategory), text(a, kTitle)) <
             std::pair(text(b, kCategory), text(b, kTitle));
    });
    data.query(QueryName::VdbQuery2).answer = [this](const std::string& sql) {
      return sql == kCategoryViewSql ? category_rows : day_rows;
    };
    ToggleSetting(data.Settings(), SettingField::kShownNodes);
  }
  testing::MemoryDataModule data;
  std::vector<testing::Row> day_rows, category_rows;
  MainWindowState state{.view_date = kToday};
};

void BM_UpdateDaily(benchmark::State& s) {
  Database db(static_cast<int>(s.range(0)));
  DayView day(db.data, db.state, [] { return true; });
  for (auto _ : s) {
    day.UpdateDaily();
    benchmark::DoNotOptimize(day.grid().RowCount());
  }
  s.counters["rows"] = day.grid().RowCount();
}
BENCHMARK(BM_UpdateDaily)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PopulateBars(benchmark::State& s) {
  Database db(static_cast<int>(s.range(0)));
  CategoryView category(db.data, db.state);
  for (auto _ : s) {
    category.PopulateBars();
    benchmark::DoNotOptimize(category.Bar(1).nodes.size());
  }
  int roots = 0;
  for (int b = 1; b <= kBarCount; ++b) roots += static_cast<int>(category.Bar(b).nodes.size());
  s.counters["roots"] = roots;
}
BENCHMARK(BM_PopulateBars)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_UpdateDailyWithTheGrid(benchmark::State& s) {
  Database db(static_cast<int>(s.range(0)));
  DayView day(db.data, db.state, [] { return true; });
  ViewIcons icons;
  NoMessages messages;
  DayViewWidget widget(day, icons, messages);
  widget.resize(256, 380);
  widget.show();
  for (auto _ : s) {
    day.UpdateDaily();
    widget.grid()->viewport()->repaint();
  }
}
BENCHMARK(BM_UpdateDailyWithTheGrid)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PopulateBarsWithTheTrees(benchmark::State& s) {
  Database db(static_cast<int>(s.range(0)));
  CategoryView category(db.data, db.state);
  ViewIcons icons;
  NoMessages messages;
  CategoryViewWidget widget(category, icons, messages);
  widget.resize(256, 380);
  widget.show();
  for (auto _ : s) {
    category.PopulateBars();
    widget.repaint();
  }
  int items = 0;
  for (int b = 1; b <= kBarCount; ++b) items += widget.tree(b)->topLevelItemCount();
  s.counters["roots"] = items;
}
BENCHMARK(BM_PopulateBarsWithTheTrees)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plenara

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
