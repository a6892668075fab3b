// The report "To do list" over 1,000 and 10,000 rows: laying it out into
// pages, and writing the whole PDF (layout, painting and the PDF writer).
// The rows are canned: the report query's time belongs to the SQL
// workloads.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QPdfWriter>
#include <string>

#include "app/reports/banded_report.h"
#include "app/reports/todo_report.h"

namespace plenara {
namespace {

// Twenty rows a day under five names, every third with a note of a line
// or two.
std::vector<ReportRecord> Records(int count) {
  std::vector<ReportRow> rows;
  for (int i = 0; i < count; ++i) {
    const int day = 1 + i / 20 % 28;
    const std::string date = (day < 10 ? "0" : "") + std::to_string(day) + ".06.2004";
    rows.push_back({date, "Task " + std::to_string(i % 5), "Step " + std::to_string(i),
                    "03.05.2004", i % 2 ? "" : date, date,
                    i % 3 ? ""
                          : "Remember the details of step " + std::to_string(i) +
                                (i % 6 ? "" : ", and ask twice before going on with it")});
  }
  return ToDoListRecords(rows);
}

void BM_ReportLayout(benchmark::State& state) {
  BandedReport report(ToDoListTemplate(), Records(static_cast<int>(state.range(0))));
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  QPdfWriter writer(&sink);
  writer.setResolution(300);
  const QSizeF page = writer.pageLayout().paintRectPixels(300).size();
  int pages = 0;
  for (auto _ : state) {
    pages = report.Layout(writer, page);
    benchmark::DoNotOptimize(pages);
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_ReportLayout)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReportPdf(benchmark::State& state) {
  BandedReport report(ToDoListTemplate(), Records(static_cast<int>(state.range(0))));
  qint64 bytes = 0;
  for (auto _ : state) {
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
      QPdfWriter writer(&pdf);
      writer.setResolution(300);
      report.Print(writer);
    }
    bytes = pdf.size();
  }
  state.counters["pages"] = report.page_count();
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReportPdf)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plenara

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
