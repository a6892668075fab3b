// The task table's text fields in 8-bit form (VARCHAR, LONGVARCHAR) beside
// the wide form (NVARCHAR, NLONGVARCHAR) with the same texts, and the wide
// form with texts of other scripts: appending, looking a task up by its
// RecordId, walking the Title index and scanning every record with a
// condition no index serves. The goal is the wide form within 1.3 times the
// 8-bit form's time.
//
// Each table lives in a single-file container of its own, made once per
// form and size; the appends make a new one every repetition.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/session.h"
#include "engine/files/container/compound_create.h"
#include "engine/sql/exec/statement.h"
#include "engine/util/wide_string.h"

namespace vdb {
namespace {

namespace fs = std::filesystem;

enum Form : int { kEightBit = 0, kWide = 1, kWideScripts = 2 };

const char* const kFormNames[] = {"8bit", "wide", "wide_scripts"};

std::u16string CreateText(Form form) {
  const std::u16string text = form == kEightBit ? u"VARCHAR" : u"NVARCHAR";
  const std::u16string memo = form == kEightBit ? u"LONGVARCHAR" : u"NLONGVARCHAR";
  return u"CREATE TABLE ToDoEvents (Title " + text + u"(50), SubTitle " + text + u"(50), Note " +
         memo + u", Period " + text + u"(20), RecordId AUTOINC('$Title:50'), " +
         u"Priority INTEGER, status INTEGER, Category " + text + u"(20), SortIndex INTEGER, " +
         u"Hyperlink " + text + u"(200))";
}

// The texts of task n: Latin text that Windows-1252 holds, or the same
// shapes in other scripts.
struct Texts {
  std::u16string title, subtitle, note, category, link;
};

Texts TextsOf(Form form, int n) {
  static const char16_t* const kLatin[] = {u"Call Müller about the trip", u"Buy milk and bread",
                                           u"Pay the rent", u"Water the plants",
                                           u"Book the hotel in Köln"};
  static const char16_t* const kScripts[] = {u"Позвонить Łódź 👍🏽",
                                             u"牛乳とパンを買う", u"Πληρωμή ενοικίου",
                                             u"השקיית עציצים", u"حجز الفندق في كولن"};
  const char16_t* const* words = form == kWideScripts ? kScripts : kLatin;
  const std::u16string number = Utf8ToUtf16(std::to_string(n));
  Texts t;
  t.title = std::u16string(words[n % 5]) + u" " + number;
  t.subtitle = words[(n + 2) % 5];
  t.note = std::u16string(words[(n + 1) % 5]) + u", " + words[(n + 3) % 5] + u" " + number;
  t.category = form == kWideScripts ? u"Работа" : u"Arbeit";
  t.link = u"https://example.org/" + number;
  return t;
}

class Database {
 public:
  explicit Database(const std::string& path) : session_(1) {
    if (!fs::exists(path) && CreateCompoundFile(path) != 0) Fail("create " + path);
    if (session_.OpenDatabase(path, 0) != 0) Fail("open " + path);
    const std::string temp = fs::path(path).parent_path() / "private";
    fs::create_directories(temp);
    session_.Services().SetTempDir(temp);
  }
  TVdbSession& session() { return session_; }
  void Run(const std::u16string& sql) {
    TVdbStatement s(session_);
    if (s.Prepare(sql) != 0 || s.Execute() < 0) Fail(Utf16ToUtf8(sql));
  }
  [[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), session_.Services().LastMessage().c_str());
    std::abort();
  }

 private:
  TVdbSession session_;
};

// The scratch directory of the run, removed at its end (the name outlives
// every static object that could still ask for it).
const std::string& ScratchDir() {
  static const std::string* const dir = [] {
    std::string pattern = (fs::temp_directory_path() / "wide_text_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] { fs::remove_all(ScratchDir()); });
    return new std::string(pattern);
  }();
  return *dir;
}

void Append(Database& db, Form form, int count) {
  db.Run(CreateText(form));
  db.Run(u"CREATE INDEX ByTitle ON ToDoEvents (Title)");
  TVdbStatement s(db.session());
  if (s.Prepare(u"INSERT INTO ToDoEvents (Title, SubTitle, Note, Period, Priority, status, "
                u"Category, SortIndex, Hyperlink) VALUES (:t, :s, :n, '1', :p, 0, :c, 1, :l)") != 0)
    db.Fail("prepare insert");
  for (int i = 0; i < count; ++i) {
    const Texts t = TextsOf(form, i);
    s.SetParameter(u"t", t.title, ctWideString);
    s.SetParameter(u"s", t.subtitle, ctWideString);
    s.SetParameter(u"n", t.note, ctWideString);
    s.SetParameter(u"p", Utf8ToUtf16(std::to_string(1 + i % 5)), ctInteger);
    s.SetParameter(u"c", t.category, ctWideString);
    s.SetParameter(u"l", t.link, ctWideString);
    if (s.Execute() != 1) db.Fail("insert");
  }
}

// The container of a form and size, made on first use.
std::string Built(Form form, int count) {
  const std::string path =
      ScratchDir() + "/" + kFormNames[form] + "_" + std::to_string(count) + ".vdbd";
  if (!fs::exists(path)) {
    Database db(path);
    Append(db, form, count);
  }
  return path;
}

// Reads every column of every row of a statement's result as text, as a
// program shows it.
int64_t ReadAll(TVdbCursor& c) {
  int64_t seen = 0;
  std::vector<uint8_t> row(static_cast<size_t>(c.RowSize()) + 1);
  std::vector<char16_t> text(512);
  for (int16_t at = c.First(); at >= 0; at = c.Skip(1)) {
    c.BuildRow(row.data());
    for (int col = 1; col <= c.ColumnCount(); ++col) {
      bool is_null = false;
      c.GetColumnValue(row.data(), col, kValueWideText, text.data(),
                       static_cast<int32_t>(text.size() * 2), is_null);
    }
    ++seen;
  }
  return seen;
}

void BM_Append(benchmark::State& state) {
  const auto form = static_cast<Form>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = ScratchDir() + "/append_" + std::to_string(run++) + ".vdbd";
    state.ResumeTiming();
    {
      Database db(path);
      Append(db, form, count);
    }
    state.PauseTiming();
    fs::remove(path);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetLabel(kFormNames[form]);
}

void BM_LookUp(benchmark::State& state) {
  const auto form = static_cast<Form>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  Database db(Built(form, count));
  TVdbStatement s(db.session());
  if (s.Prepare(u"SELECT Title, SubTitle, Note, Category FROM ToDoEvents WHERE RecordId = :id") !=
      0)
    db.Fail("prepare look-up");
  std::mt19937 rng(7);
  for (auto _ : state) {
    s.SetParameter(u"id", Utf8ToUtf16(std::to_string(1 + rng() % count)), ctInteger);
    if (s.Execute() != 0 || ReadAll(*s.ResultCursor()) != 1) db.Fail("look-up");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(kFormNames[form]);
}

void BM_TitleWalk(benchmark::State& state) {
  const auto form = static_cast<Form>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  Database db(Built(form, count));
  for (auto _ : state) {
    TVdbStatement s(db.session());
    if (s.Prepare(u"SELECT Title FROM ToDoEvents ORDER BY Title") != 0 || s.Execute(true) != 0 ||
        ReadAll(*s.ResultCursor()) != count)
      db.Fail("walk");
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetLabel(kFormNames[form]);
}

void BM_Scan(benchmark::State& state) {
  const auto form = static_cast<Form>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  Database db(Built(form, count));
  const std::u16string word = form == kWideScripts ? u"%ενοικίου%" : u"%rent%";
  for (auto _ : state) {
    TVdbStatement s(db.session());
    if (s.Prepare(u"SELECT RecordId FROM ToDoEvents WHERE Note LIKE '" + word +
                  u"' AND Priority <= 3") != 0 ||
        s.Execute() != 0)
      db.Fail("scan");
    benchmark::DoNotOptimize(ReadAll(*s.ResultCursor()));
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetLabel(kFormNames[form]);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int form : {kEightBit, kWide, kWideScripts}) b->Args({form, 2000});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Append)->Apply(Sizes)->Iterations(3);
BENCHMARK(BM_LookUp)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TitleWalk)->Apply(Sizes);
BENCHMARK(BM_Scan)->Apply(Sizes);

}  // namespace
}  // namespace vdb
