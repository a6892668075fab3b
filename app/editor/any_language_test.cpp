// Tasks in every script, from the keyboard to the disk and back: each text
// of the table is typed into the editor (committed by an input method, as
// a user of Japanese or an emoji picker does), saved into a real database,
// read back by both views' queries, exported as CSV and iCalendar, and the
// iCalendar file imported into a new database; at every stage the text is
// the one typed, and both databases pass the integrity check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/editor/editor_window.h"
#include "app/exchange/csv_export.h"
#include "app/exchange/ics_export.h"
#include "app/exchange/ics_import.h"
#include "app/exchange/task_list.h"
#include "app/shell/help_book.h"
#include "app/shell/main_window_state.h"
#include "app/shell/shell_context.h"
#include "app/shell/tooltip_gate.h"
#include "app/store/vdb_data_module.h"
#include "app/views/view_sql.h"
#include "app/views/views_test_util.h"

namespace plenara {
namespace {

namespace fs = std::filesystem;

// The day every typed task is due on, and the day the clock, the main window state and the day
// view query are fixed to.
const TDateTime kToday = EncodeDate(2026, 12, 13);

// One task's texts as the user types them; an empty link means TypeTask leaves the Link box
// unchecked.
struct Text {
  const char* language;
  std::string name;
  std::string note;
  std::string category;
  std::string link;
};

// A function-local static, so the Text pointers the test keeps stay valid for the whole run. Every
// name differs from the others, which lets the imported tasks be matched by title. The table
// includes right-to-left scripts, a newline in the Japanese note, joined and modified emoji, and
// decomposed accents.
const std::vector<Text>& Texts() {
  static const std::vector<Text> texts = {
      {"German", "Call Müller about the Straße", "Äpfel, Öl, Übung – ß and ẞ", "Büro",
       "https://example.de/Grüße"},
      {"Polish", "Wycieczka do Łodzi", "Zażółć gęślą jaźń", "Podróże", "https://example.pl/Łódź"},
      {"Czech", "Příliš žluťoučký kůň", "úpěl ďábelské ódy", "Úkoly", ""},
      {"Turkish", "İstanbul'da ılık Iğdır", "i İ ı I: dört harf", "İş", ""},
      {"Greek", "Αγορά δώρων", "Καλημέρα κόσμε, ς σ Σ", "Σπίτι", ""},
      {"Cyrillic", "Привет, мир", "Съешь же ещё этих мягких французских булок", "Работа", ""},
      {"Hebrew", "שלום עולם", "משימה חשובה מאוד", "בית", ""},
      {"Arabic", "مرحبا بالعالم", "مهمة مهمة جدا", "عمل", ""},
      {"Japanese", "日本語の予定", "東京で会議、\n午後三時に。", "仕事", "https://例え.jp/パス"},
      {"Chinese", "中文任务清单", "买牛奶和面包", "家务", ""},
      {"Emoji", "Party 👍🏽 for 👩‍👩‍👧", "🎉🎂 and the 🇩🇪 flag", "Fun 🎈", ""},
      {"Combining marks", "e\u0301te\u0301 a\u0300 la cafe\u0301", "n\u0303 a\u0308 q\u0323\u0307",
       "Cafe\u0301", ""},
  };
  return texts;
}

// Plays nothing, so the editor's sounds stay silent in the test.
class QuietSound : public Sound {
 public:
  void Play(const QString&) override {}
};

class QuietNotifier : public Notifier {
 public:
  // Reports no notification service, and any Notify fails, so nothing reaches the desktop.
  bool Available() override { return false; }
  bool Notify(const QString&, const QString&, const QStringList&,
              std::function<void(const QString&)>) override {
    return false;
  }
};

// What an input method sends when the user picks the text.
void Type(QWidget* box, const std::string& text) {
  // The whole string arrives in one commit event rather than key by key. Characters with no key,
  // such as emoji, joined emoji and combining sequences, therefore reach the box unchanged.
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromStdString(text));
  QApplication::sendEvent(box, &commit);
}

// RFC 4180 lines into fields, by the header's names.
std::vector<std::map<std::string, std::string>> ParseCsv(const std::string& csv) {
  // Starts with one open line; each CRLF outside quotes closes the current field and opens the
  // next line. A lone LF, or any CR or LF inside quotes, stays in the field, so a multi-line note
  // comes back whole.
  std::vector<std::vector<std::string>> lines(1);
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < csv.size(); ++i) {
    const char c = csv[i];
    if (quoted) {
      // Inside quotes, a doubled quote stands for one literal quote; a single quote ends the
      // quoted part, and later characters join the same field.
      if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      lines.back().push_back(std::move(field));
      field.clear();
    } else if (c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') {
      lines.back().push_back(std::move(field));
      field.clear();
      lines.emplace_back();
      ++i;
    } else {
      field += c;
    }
  }
  std::vector<std::map<std::string, std::string>> rows;
  for (size_t l = 1; l < lines.size(); ++l) {
    if (lines[l].empty()) continue;
    std::map<std::string, std::string> row;
    // Fields past the header's count are dropped, and a short line leaves its missing columns out
    // of the map, so a later at() on them throws.
    for (size_t f = 0; f < lines[l].size() && f < lines[0].size(); ++f) {
      row[lines[0][f]] = lines[l][f];
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

class AnyLanguage : public ::testing::Test {
 protected:
  // Each test gets its own directory under /tmp with a fresh database opened in it; mkdtemp
  // replaces the XXXXXX in place, so pattern then holds the path.
  void SetUp() override {
    char pattern[] = "/tmp/plenara-any-language-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    data_->CreateDatabase(Db("ToDo.vdbd"));
    data_->Open(Db("ToDo.vdbd"));
  }
  // The editor goes first because it holds the data module through the context; the directory is
  // removed only after both are gone.
  void TearDown() override {
    editor_.reset();
    data_.reset();
    fs::remove_all(dir_);
  }
  std::string Db(const char* name) const { return (dir_ / name).string(); }

  // A new task as the Add command makes it, then the user's text typed in.
  int32_t TypeTask(const Text& t) {
    // The record is inserted and posted with placeholder values, then located again so it is the
    // current row when the editor opens.
    TaskTable& tasks = data_->Tasks();
    tasks.Insert();
    // The id is read right after Insert, before Post.
    const int32_t id = tasks.FieldByName("RecordId").AsInteger();
    WriteTaskRecord(tasks, testing::Task("New", kToday));
    tasks.Post();
    EXPECT_TRUE(tasks.Locate(id));
    EditorWindow& e = *editor_;
    bool ran = false;
    // A zero-delay timer runs only once exec() inside OpenModal has started its event loop, so the
    // typing happens while the dialog is modal.
    QTimer::singleShot(0, &e, [&] {
      ran = true;
      // The box still holds "New"; clearing it first keeps the commit from landing beside that
      // text.
      e.name_box()->clear();
      Type(e.name_box(), t.name);
      e.category_box()->lineEdit()->clear();
      Type(e.category_box()->lineEdit(), t.category);
      // The note box shows only after the Note button is toggled on.
      QTest::mouseClick(e.note_button(), Qt::LeftButton);
      Type(e.note_box(), t.note);
      if (!t.link.empty()) {
        e.link_box()->setChecked(true);
        Type(e.link_text_box(), t.link);
      }
      QTest::mouseClick(e.save_button(), Qt::LeftButton);
      // If Save left the dialog open, rejecting ends exec() so the test does not hang.
      if (e.isVisible()) e.reject();
    });
    e.OpenModal();
    // ran stays false when OpenModal returned without showing the dialog.
    EXPECT_TRUE(ran);
    return id;
  }

  fs::path dir_;
  // Members are built in declaration order, so the context can refer to everything above it, and
  // the editor can refer to the context and state. The database file itself is created only in
  // SetUp, after all of these exist.
  std::unique_ptr<DataModule> data_ = CreateVdbDataModule();
  FixedClock clock_{kToday + 0.4};
  testing::RecordingMessages messages_;
  testing::RecordingLinks links_;
  QuietSound sound_;
  QuietNotifier notifier_;
  TooltipGate tooltips_;
  HelpBook help_;
  ShellContext context_{*data_, clock_, messages_, links_, sound_, notifier_, tooltips_, help_};
  MainWindowState state_{.view_date = kToday};
  std::unique_ptr<EditorWindow> editor_ = std::make_unique<EditorWindow>(context_, state_);
};

TEST_F(AnyLanguage, FromTheEditorThroughTheViewsAndFilesIntoANewDatabase) {
  // Keyed by record id, each pointing at its entry in the static table.
  std::map<int32_t, const Text*> typed;
  for (const Text& t : Texts()) typed[TypeTask(t)] = &t;
  EXPECT_TRUE(messages_.errors.isEmpty()) << messages_.errors.join("\n").toStdString();

  // The task table.
  TaskTable& tasks = data_->Tasks();
  // Each row is found by id, and the language appears in any failure's trace.
  for (const auto& [id, t] : typed) {
    SCOPED_TRACE(t->language);
    ASSERT_TRUE(tasks.Locate(id));
    EXPECT_EQ(tasks.FieldByName("Title").AsString(), t->name);
    // The test expects the name to be stored as the sub-title as well.
    EXPECT_EQ(tasks.FieldByName("SubTitle").AsString(), t->name);
    EXPECT_EQ(tasks.FieldByName("Note").AsString(), t->note);
    EXPECT_EQ(tasks.FieldByName("Category").AsString(), t->category);
    EXPECT_EQ(tasks.FieldByName("Hyperlink").AsString(), t->link);
  }

  // Both views' queries.
  for (const std::string& sql : {DayViewSql(kToday), std::string(kCategoryViewSql)}) {
    // Both SQL texts run on the same named query object, which is closed before the next text is
    // set.
    Query& view = data_->GetQuery(QueryName::VdbQuery2);
    view.SetSql(sql);
    view.Open();
    std::map<int32_t, std::vector<std::string>> rows;
    for (; !view.Eof(); view.Next()) {
      rows[view.FieldByName("RecordId").AsInteger()] = {
          view.FieldByName("Title").AsString(), view.FieldByName("Note").AsString(),
          view.FieldByName("Category").AsString(), view.FieldByName("Hyperlink").AsString()};
    }
    view.Close();
    // A task missing from a view has no entry in rows, so the lookup makes an empty one and the
    // comparison fails.
    for (const auto& [id, t] : typed) {
      EXPECT_EQ(rows[id], (std::vector<std::string>{t->name, t->note, t->category, t->link}))
          << t->language << " in " << sql;
    }
  }

  // The files.
  const std::vector<TaskRecord> all = ReadTasks(*data_);
  // The CSV is read back into fields by header name, one row per task.
  const auto csv = ParseCsv(TasksToCsv(all));
  ASSERT_EQ(csv.size(), typed.size());
  const std::string ics = TasksToIcs(all, kToday, "test");

  // Into a new database (the data module is one per process).
  editor_.reset();
  // The old module must be gone before a second is created, and the editor before the module
  // because it refers to it.
  data_.reset();
  auto other = CreateVdbDataModule();
  // The first database is checked through the new module once the old one is destroyed.
  EXPECT_TRUE(other->CheckIntegrity(Db("ToDo.vdbd")).clean());
  other->CreateDatabase(Db("Other.vdbd"));
  other->Open(Db("Other.vdbd"));
  // Only the iCalendar text is imported; the CSV is only compared against the typed texts.
  const IcsImportResult imported = ImportIcs(*other, ics, kToday);
  EXPECT_EQ(imported.read.tasks.size(), typed.size()) << imported.Summary("tasks.ics");
  // Imported tasks are keyed by title, which is unique among the typed tasks.
  std::map<std::string, std::vector<std::string>> back;
  for (const TaskRecord& r : ReadTasks(*other)) {
    back[r.Title.value_or("")] = {r.SubTitle.value_or(""), r.Note.value_or(""),
                                  r.Category.value_or(""), r.Hyperlink.value_or("")};
  }
  for (const auto& [id, t] : typed) {
    SCOPED_TRACE(t->language);
    const auto row = std::find_if(csv.begin(), csv.end(), [&](const auto& r) {
      // CSV fields are text, so the id is compared as its decimal string.
      return r.at("RecordId") == std::to_string(id);
    });
    ASSERT_NE(row, csv.end());
    EXPECT_EQ(row->at("Title"), t->name);
    EXPECT_EQ(row->at("Note"), t->note);
    EXPECT_EQ(row->at("Category"), t->category);
    EXPECT_EQ(row->at("Hyperlink"), t->link);
    // A title missing after import yields an empty row from back, which fails here.
    EXPECT_EQ(back[t->name], (std::vector<std::string>{t->name, t->note, t->category, t->link}));
  }
  other->Close();
  EXPECT_TRUE(other->CheckIntegrity(Db("Other.vdbd")).clean());
}

}  // namespace
}  // namespace plenara
