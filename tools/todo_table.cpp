#include "tools/todo_table.h"

#include <atomic>
#include <filesystem>
#include <iterator>

#include "engine/expr/solver.h"
#include "engine/files/container/compound_create.h"
#include "engine/files/container/compound_file_intf.h"
#include "engine/files/fs/os_file_system.h"
#include "engine/table/relation_list.h"

namespace vdb::todo {
namespace {

// Indexes are taken modulo each list's size, so an entry can be added without other changes. Doing
// so, however, changes the content that every seed produces.
const char* const kVerbs[] = {"Buy",   "Call",  "Check",  "Clean",  "Email", "Finish",
                              "Fix",   "Order", "Pay",    "Plan",   "Print", "Read",
                              "Renew", "Reply", "Review", "Send",   "Sort",  "Update",
                              "Visit", "Write", "Book",   "Cancel", "Draft", "Prepare"};
const char* const kThings[] = {
    "invoice",     "report",       "car",         "garden",   "tax return", "insurance", "dentist",
    "kitchen",     "newsletter",   "budget",      "passport", "printer",    "backup",    "contract",
    "birthday",    "meeting",      "slides",      "website",  "groceries",  "bike",      "roof",
    "library",     "landlord",     "plumber",     "bank",     "school",     "doctor",    "train",
    "hotel",       "flights",      "laptop",      "phone",    "windows",    "heating",   "garage",
    "manual",      "invitations",  "photos",      "notes",    "minutes",    "receipts",  "accounts",
    "licence",     "subscription", "router",      "fence",    "chairs",     "curtains",  "paint",
    "shelves",     "tickets",      "vaccine",     "gift",     "letters",    "forms",     "petition",
    "lawn",        "gutters",      "boiler",      "alarm",    "keys",       "locks",     "wardrobe",
    "spreadsheet", "agenda",       "proposal",    "quote",    "order",      "parcel",    "recipe",
    "pantry",      "fridge",       "lamp",        "mirror",   "clock",      "desk",      "stove",
    "tiles",       "carpet",       "sofa",        "bed",      "toys",       "shoes",     "coat",
    "umbrella",    "suitcase",     "map",         "guide",    "course",     "exam",      "thesis",
    "article",     "review",       "budget plan", "pension",  "savings",    "loan",      "lease",
    "permit",      "visa",         "stamps",      "ink"};
// The first entry is empty, so even a drawn suffix can leave a title ending in its thing.
const char* const kWhen[] = {"",         " today",    " this week", " for Monday",  " for Anna",
                             " for Tom", " (urgent)", " again",     " before noon", " at home",
                             " at work", " online",   " by phone",  " with Sam",    " first",
                             " later",   " soon",     " in town",   " for Mum",     " for Dad"};
const char* const kCategories[] = {"Default", "Home", "Work",   "Family", "Finance",
                                   "Health",  "Car",  "Garden", "Travel", "Shopping"};

// Packs a date into one integer: the day in the low five bits, the month in the next four, the
// year above. For month 12, day 28 the low part is 12*32+28 = 412, added to year*512. Days stay
// below 32 and months below 16, so the parts never overlap and packed values sort in date order.
int32_t Packed(int y, int m, int d) {
  return y * 512 + m * 32 + d;
}

// The year is one of five consecutive years and the month 1 to 12. The day is 1 to 28, so every
// month drawn has that day.
int32_t RandomDate(std::mt19937& rng) {
  return Packed(2021 + static_cast<int>(rng() % 5), 1 + static_cast<int>(rng() % 12),
                1 + static_cast<int>(rng() % 28));
}

// Relation handles are process-wide; every database of a process takes a
// session number of its own so that two of them never share a handle.
std::atomic<int> g_next_session{1};

}  // namespace

// Draws a verb and a thing. One time in four it draws a second value to pick a suffix from kWhen,
// which may be the empty first entry; otherwise the title has no suffix.
std::string MakeTitle(std::mt19937& rng) {
  std::string t = kVerbs[rng() % std::size(kVerbs)];
  t += ' ';
  t += kThings[rng() % std::size(kThings)];
  t += kWhen[(rng() % 4 == 0) ? rng() % std::size(kWhen) : 0];
  return t;
}

// Every field is drawn in a fixed order from one generator, so a given generator state always
// yields the same task. Adding, removing or reordering a draw changes every task that follows from
// that state. Fields that depend on others are drawn only when needed, which also shifts the later
// draws.
Task MakeTask(std::mt19937& rng) {
  static const std::string words =
      "call back about the details bring papers ask for a quote check the balance remember "
      "to keep the receipt and file it under the right folder before the end of the month ";
  Task t;
  t.title = MakeTitle(rng);
  t.issub = rng() % 10 == 0;
  t.subtitle = t.issub ? MakeTitle(rng) : t.title;
  t.ref = static_cast<int32_t>(rng() % 1000);
  // A third of the notes are empty; the rest take 0 to 500 characters. Each character is picked on
  // its own from words, so the note is random letters and spaces of exactly note_len characters.
  const size_t note_len = rng() % 3 == 0 ? 0 : rng() % 501;
  t.note.reserve(note_len);
  while (t.note.size() < note_len) t.note += words[rng() % words.size()];
  t.enterdate = RandomDate(rng);
  t.status = static_cast<int32_t>(rng() % 3);
  // A start date exists for status 1 and 2 and a completion date only for status 2, so every
  // completed task also has a start. A value of 0 leaves the field blank.
  t.startdate = t.status >= 1 ? RandomDate(rng) : 0;
  t.completedate = t.status == 2 ? RandomDate(rng) : 0;
  t.typedo = static_cast<int32_t>(rng() % 3);
  // Only typedo 1 can have an until date, and then only half the time.
  t.untildate = t.typedo == 1 && rng() % 2 == 0 ? RandomDate(rng) : 0;
  t.occur = 1 + static_cast<int32_t>(rng() % 4);
  t.period = std::to_string(rng() % 3);
  t.dodate = RandomDate(rng);
  t.daysbefore = static_cast<int32_t>(rng() % 8);
  t.listdate = t.dodate;
  // Gives Weekstring a value from -1 to 6.
  t.weekstring = static_cast<int32_t>(rng() % 8) - 1;
  t.monthdates = rng() % 2 == 0 ? "Last day" : " 1st day";
  t.weekends = static_cast<int32_t>(rng() % 3);
  t.priority = 1 + static_cast<int32_t>(rng() % 5);
  t.showopt = rng() % 10 == 0 ? 0 : 1;
  t.category = kCategories[rng() % std::size(kCategories)];
  t.shedbase = static_cast<int32_t>(rng() % 2);
  if (t.typedo == 2) {
    t.remind_date = RandomDate(rng);
    // Whole seconds within one day, expressed in milliseconds: 0 up to 86,399,000.
    t.remind_ms = static_cast<int32_t>(rng() % 86400) * 1000;
  }
  t.linked = rng() % 8 == 0;
  if (t.linked) t.hyperlink = "http://example.org/tasks/" + std::to_string(rng() % 100000);
  return t;
}

// One generator serves the whole list, so task i depends on every task drawn before it.
std::vector<Task> MakeTasks(int count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Task> tasks;
  tasks.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) tasks.push_back(MakeTask(rng));
  return tasks;
}

// Lets the engine's services look up tables by number or by name among the relations this Database
// opened. Numbers start at 1, so a 0 from FindTable means there is no such table.
class Database::Catalog : public TVdbTableCatalog {
 public:
  TVdbTableSource* Table(int number) override {
    for (auto& [n, r] : relations)
      if (n == number) return r->AsTableSource();
    return nullptr;
  }
  int FindTable(const std::u16string& name) override {
    for (auto& [n, r] : relations) {
      const std::string t = r->GetTableName();
      // The narrow table name is widened byte by byte for the comparison with the UTF-16 name.
      if (std::u16string(t.begin(), t.end()) == name) return n;
    }
    return 0;
  }
  std::vector<std::pair<int, TVdbRelation*>> relations;
};

Database::Database(const std::string& dir, const DatabaseOptions& options)
    : dir_(dir),
      options_(options),
      services_(static_cast<int16_t>(1 + (g_next_session++ - 1) % kMaxRelationSession)),
      catalog_(std::make_unique<Catalog>()) {
  if (options.container) {
    const std::string path = dir + "/" + kContainerName;
    if (!std::filesystem::exists(path)) {
      open_error_ = CreateCompoundFile(path, options.os);
      // Another process may have created it in the meantime.
      if (open_error_ != 0 && std::filesystem::exists(path)) open_error_ = 0;
    }
    auto container = std::make_unique<TnvCompoundFileIntf>(path);
    container->SetShared(options.shared);
    container->SetOsFileSystem(options.os);
    if (options.cache_budget > 0) container->SetCacheBudget(options.cache_budget);
    // The container is opened only if it existed or was just created. A failure with no error code
    // of its own becomes -1, so OpenError stays nonzero.
    if (open_error_ == 0) {
      container->Open();
      if (!container->IsOpen())
        open_error_ = container->GetLastError() ? container->GetLastError() : -1;
    }
    // The file system is installed even after a failure, so LastMessage can still ask the
    // container for its message.
    services_.SetDatabaseFileSystem(std::move(container));
  } else {
    auto files = std::make_unique<TnvOSFileSystem>();
    files->SetRootDir(dir);
    services_.SetDatabaseFileSystem(std::move(files));
  }
  // A second file system rooted at dir serves ordinary files, separate from the one holding the
  // tables.
  auto os = std::make_unique<TnvOSFileSystem>();
  os->SetRootDir(dir);
  services_.SetOsFileSystem(std::move(os));
  services_.SetTables(catalog_.get());
  if (options.index_page_size > 0) {
    // Only the index page size changes; the blob block size is passed back as it was.
    services_.SetFileSizes(options.index_page_size, services_.BlobBlockSize());
  }
  InstallLanguage(services_);
  session_.connection_id = 1;
  session_.user_name = "plenara";
}

Database::~Database() {
  Close();
}

std::string Database::LastMessage() {
  // Errors from opening the container are described by the container itself, or by a message built
  // from the code when the container has none. Every other message comes from the services.
  if (open_error_ != 0 && options_.container) {
    auto* c = dynamic_cast<TnvCompoundFileIntf*>(services_.DatabaseFileSystem());
    if (c && !c->LastMessage().empty()) return c->LastMessage();
    return "cannot open " + dir_ + "/" + kContainerName + " (error " + std::to_string(open_error_) +
           ")";
  }
  return services_.LastMessage();
}

int16_t Database::Close() {
  // Close does its work only once: the destructor calls it again, and every later call answers 0.
  if (closed_) return 0;
  closed_ = true;
  int16_t first = 0;
  for (auto& r : relations_) {
    const int16_t rc = r->Close();
    // Every relation is closed even after a failure, and the first failing code is the one
    // answered.
    if (rc != 0 && first == 0) first = rc;
    // The process-wide entry is cleared so that the handle no longer points at the relation that
    // clearing relations_ destroys below.
    TRelationList::Instance().SetRelation(r->GetHandle(), nullptr);
  }
  // Pointers handed out by Open dangle from here on.
  relations_.clear();
  catalog_->relations.clear();
  services_.DatabaseFileSystem()->Close();
  return first;
}

int16_t Database::CreateTables() {
  {
    TVdbRelation maker(services_, &session_);
    maker.SetTableName(kTaskTable);
    TVdbDataFile& f = *maker.DataFile;
    f.SetLevel(3);
    struct Def {
      const char* name;
      int type;
      const char* param;
      int32_t size;
    };
    const Def defs[] = {{"Title", kFtString, "", 50},
                        {"SubTitle", kFtString, "", 50},
                        {"Ref", kFtInteger, "", 0},
                        {"Subref", kFtInteger, "", 0},
                        {"issub", kFtBoolean, "", 0},
                        {"hassubs", kFtBoolean, "", 0},
                        {"Note", kFtMemo, "", 0},
                        {"Enterdate", kFtDate, "", 0},
                        {"StartDate", kFtDate, "", 0},
                        {"CompleteDate", kFtDate, "", 0},
                        {"UntilDate", kFtDate, "", 0},
                        {"NextDate", kFtDate, "", 0},
                        {"Occur", kFtInteger, "", 0},
                        {"Period", kFtString, "", 20},
                        {"ListDate", kFtDate, "", 0},
                        {"DoDate", kFtDate, "", 0},
                        {"RecordId", kFtAutoInc, "$Title:50", 1},
                        {"Weekstring", kFtSmallInt, "", 0},
                        {"Monthdates", kFtString, "", 20},
                        {"monthdays", kFtInteger, "", 0},
                        {"Weekends", kFtSmallInt, "", 0},
                        {"Priority", kFtInteger, "", 0},
                        {"typedo", kFtInteger, "", 0},
                        {"status", kFtInteger, "", 0},
                        {"Showindaily", kFtBoolean, "", 0},
                        {"showindailyoption", kFtInteger, "", 0},
                        {"daysbefore", kFtInteger, "", 0},
                        {"Category", kFtString, "", 20},
                        {"delstatus", kFtBoolean, "", 0},
                        {"Shedbase", kFtInteger, "", 0},
                        {"Reminderdate", kFtDateTime, "", 0},
                        {"SortIndex", kFtInteger, "", 0},
                        {"Hyperlink", kFtString, "", 200},
                        {"HyperLinked", kFtBoolean, "", 0}};
    // The first failing definition ends table creation with its code.
    for (const Def& d : defs) {
      const int16_t rc = f.AddFieldDef(d.name, d.type, d.param, "", 0, d.size);
      if (rc != 0) return rc;
    }
    // The indication is compiled before the files are created. A failure in either step returns
    // before the settings table is touched.
    int16_t rc = maker.CompileIndication();
    if (rc == 0) rc = maker.CreateFiles();
    if (rc != 0) return rc;
  }
  TVdbRelation maker(services_, &session_);
  maker.SetTableName(kSettingsTable);
  TVdbDataFile& f = *maker.DataFile;
  f.SetLevel(3);
  const std::pair<const char*, int> fields[] = {{"ShowHints", kFtBoolean},
                                                {"ShowTips", kFtBoolean},
                                                {"RecordId", kFtAutoInc},
                                                {"ExpandTree", kFtBoolean},
                                                {"ShownNodes", kFtBoolean}};
  for (const auto& [name, type] : fields) {
    // The settings record is found by position; its AutoInc field takes the
    // indication a new AutoInc field gets by default, the first column.
    const bool autoinc = type == kFtAutoInc;
    const int16_t rc = f.AddFieldDef(name, type, autoinc ? "$1" : "", "", 0, autoinc ? 1 : 0);
    if (rc != 0) return rc;
  }
  const int16_t rc = maker.CompileIndication();
  return rc != 0 ? rc : maker.CreateFiles();
}

TVdbRelation* Database::Open(const std::string& name, uint16_t rights) {
  // No relation is handed out after the database failed to open or after Close.
  if (open_error_ != 0 || closed_) return nullptr;
  auto r = std::make_unique<TVdbRelation>(services_, &session_);
  // Numbers follow the order of successful Open calls, starting at 1. A failed Open leaves its
  // number for the next call, so every handle in this session stays unique.
  const int number = static_cast<int>(relations_.size()) + 1;
  r->SetHandle(TRelationList::MakeRelationHandle(services_.SessionNumber(), number));
  // The relation is registered before Open and removed again if Open fails, so the list never
  // keeps a handle to a destroyed relation.
  TRelationList::Instance().SetRelation(r->GetHandle(), r.get());
  r->SetTableName(name);
  r->SetRights(rights);
  if (r->Open() != 0) {
    TRelationList::Instance().SetRelation(r->GetHandle(), nullptr);
    return nullptr;
  }
  // The Database keeps ownership; the caller's pointer stays valid until Close.
  catalog_->relations.emplace_back(number, r.get());
  relations_.push_back(std::move(r));
  return relations_.back().get();
}

// Expects a blanked record: fields it skips keep their blank value. The Note field is never
// touched here.
int16_t SetTaskFields(TVdbDataFile& f, uint8_t* rec, const Task& t, int32_t id) {
  const std::pair<int, const std::string*> texts[] = {
      {kTitle, &t.title},           {kSubTitle, &t.subtitle}, {kPeriod, &t.period},
      {kMonthdates, &t.monthdates}, {kCategory, &t.category}, {kHyperlink, &t.hyperlink}};
  for (const auto& [field, text] : texts) {
    const int16_t rc = f.SetString(rec, field, *text);
    if (rc != 0) return rc;
  }
  // Booleans go in as 0 or 1, and Subref gets the record's own id.
  const std::pair<int, int64_t> numbers[] = {{kRef, t.ref},
                                             {kSubref, id},
                                             {kIssub, t.issub},
                                             {kHassubs, t.hassubs},
                                             {kEnterdate, t.enterdate},
                                             {kOccur, t.occur},
                                             {kListDate, t.listdate},
                                             {kDoDate, t.dodate},
                                             {kWeekstring, t.weekstring},
                                             {kMonthdays, t.monthdays},
                                             {kWeekends, t.weekends},
                                             {kPriority, t.priority},
                                             {kTypedo, t.typedo},
                                             {kStatus, t.status},
                                             {kShowindaily, t.showindaily},
                                             {kShowOption, t.showopt},
                                             {kDaysbefore, t.daysbefore},
                                             {kDelstatus, t.delstatus},
                                             {kShedbase, t.shedbase},
                                             {kSortIndex, t.sortindex},
                                             {kHyperLinked, t.linked}};
  for (const auto& [field, value] : numbers) {
    const int16_t rc = f.SetInt(rec, field, value);
    if (rc != 0) return rc;
  }
  // Dates left 0 stay empty (NULL), as the application leaves them.
  const std::pair<int, int32_t> dates[] = {
      {kStartDate, t.startdate}, {kCompleteDate, t.completedate}, {kUntilDate, t.untildate}};
  for (const auto& [field, value] : dates) {
    if (value == 0) continue;
    const int16_t rc = f.SetInt(rec, field, value);
    if (rc != 0) return rc;
  }
  // Reminderdate is written only when its date is nonzero; the milliseconds alone never set it.
  if (t.remind_date) {
    const int16_t rc = f.SetDateTime(rec, kReminderdate, t.remind_date, t.remind_ms);
    if (rc != 0) return rc;
  }
  return 0;
}

// Works on the relation's own record buffer, which AppendRecord then posts.
int16_t Fill(TVdbRelation& r, const Task& t) {
  TVdbDataFile& f = *r.DataFile;
  uint8_t* rec = f.record();
  f.BlankRecord(rec);
  // The AutoInc value is assigned before the fields are set, so Subref can copy the new RecordId.
  r.AssignAutoInc();
  int64_t id = 0;
  f.GetInt(rec, kRecordId, id);
  if (const int16_t rc = SetTaskFields(f, rec, t, static_cast<int32_t>(id)); rc != 0) return rc;
  // An empty note writes no memo and leaves the note reference blank.
  if (!t.note.empty()) return r.WriteMemo(kNote, t.note);
  return 0;
}

int16_t Append(TVdbRelation& r, const Task& t, int32_t* id) {
  // Taking the write lock takes in other users' changes, which may read
  // the current record into the buffer again: the record is filled under
  // the lock, as an insert posts it.
  int16_t rc = r.LockTableWrite();
  // Without the lock there is nothing to fill or unlock.
  if (rc != 0) return rc;
  rc = Fill(r, t);
  if (rc == 0) rc = r.AppendRecord(true, 0);
  // The id is reported only for a successful append, and only when the caller passed somewhere to
  // put it.
  if (rc == 0 && id) {
    int64_t v = 0;
    r.DataFile->GetInt(r.DataFile->record(), kRecordId, v);
    *id = static_cast<int32_t>(v);
  }
  // The lock is given back whatever Fill or AppendRecord answered.
  r.UnlockTableWrite();
  return rc;
}

// Answers 1 with the record read into the buffer and made current, 0 when no record holds the id,
// or else an error code. Leaves the relation accessing by index 0.
int FindById(TVdbRelation& r, int32_t id) {
  if (r.AccessMode != kAccessByIndex || r.CurrentIndex != 0) r.SetAccess(0, kAccessByIndex);
  // The range is built from a record holding the id, since the record-id
  // index takes its key from the AutoInc field itself.
  std::vector<uint8_t> probe(static_cast<size_t>(r.DataFile->record_size()), 0);
  r.DataFile->BlankRecord(probe.data());
  r.DataFile->SetInt(probe.data(), kRecordId, id);
  std::vector<uint8_t> low(kKeyBufferSize, 0);
  std::vector<uint8_t> high(kKeyBufferSize, 0);
  // The low key and the upper-bound key built from the same id enclose exactly the index entries
  // for that id.
  if (!r.BuildKey(0, probe.data(), low.data(), 1) ||
      !r.BuildKey(0, probe.data(), high.data(), kUpperBoundRecord))
    return -83;
  // The range confines GotoFirstOrLast to those entries. It is removed again right after, so later
  // navigation on the relation is unbounded.
  r.RangeLow = std::move(low);
  r.RangeHigh = std::move(high);
  bool end = false;
  const int32_t n = r.GotoFirstOrLast(true, end);
  r.RangeLow.reset();
  r.RangeHigh.reset();
  // end means the range held no entry.
  if (end) return 0;
  r.DataFile->set_current_record(n);
  const int16_t rc = r.ReadCurrent();
  return rc == 0 ? 1 : rc;
}

}  // namespace vdb::todo
