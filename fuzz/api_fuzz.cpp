// Drives the flat interface with call sequences read from the fuzzer's
// bytes: each step picks a function and its arguments, handles taken from
// those handed out so far or made up, texts, sizes and options from the
// bytes. The database is small and fresh for every input: a single-file
// database (or a directory) holding a task table with an index, a memo and
// a few records, and a category table its Link column points to. Whatever
// the order of the calls and whatever the handles, every call must answer
// a code; nothing may crash, leak or touch a file outside the input's own
// directory.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "engine/api/api_support.h"
#include "engine/api/session_list.h"
#include "engine/api/vellixdb.h"
#include "fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

// Inputs longer than this are skipped whole.
constexpr size_t kMaxInput = 4096;
// Bounds the calls one input can make.
constexpr int kMaxSteps = 200;
// Sized for any record buffer, so EngGetRecord and EngPutRecord get room.
constexpr size_t kRowBytes = 1 << 16;

// Zeroes the whole struct first, so copying at most size-1 bytes always leaves a terminated name
// and details; longer text is cut.
VdbFieldInfo Column(const char* name, uint16_t type, int32_t size = 0, const char* details = "") {
  VdbFieldInfo c;
  std::memset(&c, 0, sizeof c);
  std::strncpy(c.name, name, sizeof c.name - 1);
  std::strncpy(c.details, details, sizeof c.details - 1);
  c.type = type;
  c.size = size;
  return c;
}

// Fills a table with a few records below the interface (the interface's
// own editing comes later).
void AddRecords(int16_t session, int16_t relation, int count, bool link) {
  // Returns quietly when the session or relation handle is unknown or the write lock fails.
  vdb::api::TApiSession* s = vdb::api::TSessionList::Instance().Get(session);
  vdb::TVdbRelation* r = s != nullptr ? s->session.RelationOfHandle(relation) : nullptr;
  if (r == nullptr || r->LockTableWrite() != 0) return;
  vdb::TVdbDataFile& f = *r->DataFile;
  // Records cycle through the five titles, so seven records reuse the first two and one has an
  // empty title.
  static const char* const kTitles[] = {"Call Anna", "Pay rent", "Book hotel", "van ^Gogh", ""};
  for (int i = 0; i < count; ++i) {
    f.BlankRecord(f.record());
    r->AssignAutoInc();
    f.SetString(f.record(), 2, kTitles[i % 5]);
    // Prio takes the values 0 to 3.
    f.SetInt(f.record(), 3, i % 4);
    // Alternates 1 and 2; two Cats records are added.
    if (link) f.SetInt(f.record(), 4, 1 + i % 2);
    r->AppendRecord(true, 0);
  }
  r->UnlockTableWrite();
}

// The template databases, made once per process through the interface.
struct Templates {
  // The process id in the directory name keeps processes fuzzing side by side apart, and
  // remove_all clears anything left from an earlier run with that id.
  Templates() {
    std::error_code ec;
    root = fs::temp_directory_path(ec) / ("vellixdb_api_fuzz_" + std::to_string(getpid()));
    fs::remove_all(root, ec);
    fs::create_directories(root / "dir", ec);
    const std::string container = (root / "db.vdbd").string();
    EngCreateDatabase(container.c_str());
    // Builds the same two tables in both the single-file and the directory form. Errors are not
    // checked here; a step that fails just leaves less to find.
    for (const std::string& where : {container, (root / "dir").string()}) {
      const int16_t s = EngCreateSession();
      EngOpenDatabase(s, where.c_str(), 0);
      const VdbFieldInfo cats[] = {Column("Id", VDB_TYPE_AUTOINC, 1, "$Name"),
                                   Column("Name", VDB_TYPE_STRING, 20),
                                   Column("Tagged", VDB_TYPE_RELATION, 0, "Tasks")};
      const VdbFieldInfo tasks[] = {Column("Id", VDB_TYPE_AUTOINC, 1, "$Title:20"),
                                    Column("Title", VDB_TYPE_STRING, 30),
                                    Column("Prio", VDB_TYPE_SMALLINT),
                                    Column("Cat", VDB_TYPE_LINK, 0, "Cats"),
                                    Column("Note", VDB_TYPE_MEMO),
                                    Column("Kind", VDB_TYPE_ENUM, 0, "Task,Reminder")};
      EngCreateTable(s, "Tasks", tasks, 6, 3, 0, 0, "", "");
      EngCreateTable(s, "Cats", cats, 3, 3, 1, 0, "", "");
      const int16_t c = EngOpenTable(s, "Cats", "", 0, VDB_RIGHTS_ALL, 0);
      const int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
      AddRecords(s, c, 2, false);
      AddRecords(s, t, 7, true);
      vdb::api::TApiSession* a = vdb::api::TSessionList::Instance().Get(s);
      if (a != nullptr) {
        if (vdb::TVdbRelation* r = a->session.RelationOfHandle(t)) {
          r->CreateIndex("ByPrio", "-Prio, Title", {}, false);
        }
      }
      EngFreeSession(s);
    }
  }
  // Runs at process exit, since the object is a function-local static.
  ~Templates() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

// What the calls hand out, for later calls to use.
struct Handles {
  // Only positive handles are added. They stay after being closed or freed, so later steps also
  // pass stale handles.
  std::vector<int16_t> sessions;
  std::vector<int16_t> relations;
  std::vector<int16_t> cursors;
};

// A byte below 200 reuses a known handle when there is one. Otherwise the byte picks a made-up
// value: 203 % 4 = 3 reads a 16-bit value, and 201 % 4 = 1 gives -(201 % 8) = -1.
int16_t Pick(vdb::fuzz::TInput& in, const std::vector<int16_t>& known) {
  const uint8_t b = in.Byte();
  if (!known.empty() && b < 200) return known[b % known.size()];
  // Made up: near the valid ranges, or anything.
  switch (b % 4) {
    case 0:
      return static_cast<int16_t>(b % 8);
    case 1:
      return static_cast<int16_t>(-(b % 8));
    case 2:
      return static_cast<int16_t>(250 + b % 10);
    default:
      return static_cast<int16_t>(in.U16());
  }
}

// A name from the bytes: letters, digits, "." and "$" only, so that no
// file outside the input's directory is ever named.
std::string Name(vdb::fuzz::TInput& in) {
  static const char* const kNames[] = {"Tasks", "Cats",   "Tagged.rel", "ByPrio", "Tasks.id",
                                       "Title", "Prio",   "Cat",        "Note",   "Kind",
                                       "Id",    "Nummer", "Markierung", "New",    "$1"};
  const uint8_t b = in.Byte();
  // Most bytes pick a name the template database has, plus a few it lacks.
  if (b < 200) return kNames[b % std::size(kNames)];
  std::string s;
  for (const char c : in.Line()) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '$') s.push_back(c);
    // Keeps at most 12 characters.
    if (s.size() >= 12) break;
  }
  // "." and ".." would name directories, not tables.
  if (s.find("..") != std::string::npos || s == ".") s = "x";
  return s;
}

std::u16string Condition(vdb::fuzz::TInput& in) {
  static const char* const kConditions[] = {"Prio = 1",
                                            "Title like 'Call%' and Prio < 3",
                                            "Cat = 'Home' or Prio between 1 and 2",
                                            "Kind in ('Task', 2)",
                                            "Title is null",
                                            "Prio = = 1",
                                            "UPPER(Title) = 'PAY RENT'",
                                            "$Title = \"x\""};
  const uint8_t b = in.Byte();
  // Below 160 a fixed condition is chosen, some of them malformed on purpose; otherwise a raw line
  // from the input.
  if (b < 160) return vdb::fuzz::Widen(kConditions[b % std::size(kConditions)]);
  return vdb::fuzz::Widen(in.Line());
}

// Answers the same password and key 7 for every request and reports success.
int16_t PasswordCallback(int16_t, const char*, char* password, int32_t* key) {
  std::strcpy(password, "0123456789012345678901234567890123456789");
  *key = 7;
  return 0;
}

// Asks any operation that calls it to stop at the first report.
int16_t StopAtOnce(int32_t, int32_t) {
  return 1;
}

void Moved(int16_t, int16_t, int32_t, int32_t) {}

}  // namespace

// Each input gets fresh copies of the template databases in work, so no input sees another's
// changes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vdb::fuzz::InstallQuietEnv();
  // Empty or oversized inputs are accepted without running anything.
  if (size == 0 || size > kMaxInput) return 0;
  // Built on the first input only; later inputs copy from it.
  static Templates templates;
  vdb::fuzz::TInput in(data, size);
  std::error_code ec;
  const fs::path work = templates.root / "run";
  // Errors go to ec and are ignored; if a copy is missing, the steps simply fail.
  fs::remove_all(work, ec);
  fs::create_directories(work, ec);
  fs::copy(templates.root / "db.vdbd", work / "db.vdbd", ec);
  fs::copy(templates.root / "dir", work / "dir", fs::copy_options::recursive, ec);
  // Two existing databases, a path that does not exist and one that case 2 creates.
  const std::string locations[] = {(work / "db.vdbd").string(), (work / "dir").string(),
                                   (work / "missing").string(), (work / "new.vdbd").string()};

  Handles h;
  std::vector<uint8_t> row(kRowBytes);
  std::vector<uint8_t> out(kRowBytes);
  char text[512];
  // Output locals shared by all steps; calls write into them and nothing reads them back.
  int16_t flag = 0;
  uint16_t code = 0;
  VdbFieldInfo info;
  VdbSessionParams params;
  EngGetDefaultSessionParams(&params);
  // The private directory sits inside work, so it is removed with it.
  std::snprintf(params.private_dir, sizeof params.private_dir, "%s", (work / "private").c_str());
  params.connection_id = 1;

  // Arguments are read into locals first, so that an input means the same
  // calls whatever order a compiler evaluates arguments in.
  for (int step = 0; step < kMaxSteps && in.remaining() > 0; ++step) {
    const uint8_t op = in.Byte();
    // Answers 0 to room inclusive; with room = sizeof text that is at most 512, the buffer's own
    // size.
    const auto cap = [&](size_t room) { return static_cast<int32_t>(in.Byte() % (room + 1)); };
    const auto byte = [&]() { return in.Byte(); };
    // Cases 0 to 46 are listed; only 47 reaches default.
    switch (op % 48) {
      case 0: {
        const int16_t s = EngCreateSession();
        const uint8_t where = byte();
        const uint8_t flags = byte();
        if (s > 0) {
          h.sessions.push_back(s);
          // Only the two existing databases are opened here; flags take the values 0 to 7.
          EngOpenDatabase(s, locations[where % 2].c_str(), static_cast<int16_t>(flags % 8));
        }
        break;
      }
      case 1: {
        const int16_t s = Pick(in, h.sessions);
        const uint8_t where = byte();
        const uint8_t flags = byte();
        // Any of the four locations, and all 256 flag values.
        EngOpenDatabase(s, locations[where % 4].c_str(), flags);
        break;
      }
      case 2:
        EngCreateDatabase(locations[3].c_str());
        break;
      case 3:
        EngSetSessionParams(Pick(in, h.sessions), &params);
        break;
      case 4: {
        const int16_t s = Pick(in, h.sessions);
        EngSetPasswordCallback(s, byte() % 2 ? PasswordCallback : nullptr);
        break;
      }
      case 5: {
        const int16_t s = Pick(in, h.sessions);
        const int32_t page = static_cast<int32_t>(in.U16());
        const int32_t block = static_cast<int32_t>(in.U16());
        EngSetFileSizes(s, page, block);
        break;
      }
      case 6: {
        EngGetDatabaseType(Pick(in, h.sessions));
        const int16_t s = Pick(in, h.sessions);
        const int32_t room = cap(sizeof text);
        EngGetLastError(s, &code, text, room);
        // A 16-bit value cast to signed also gives negative error numbers.
        const int16_t which = static_cast<int16_t>(in.U16());
        EngGetErrorText(which, text, cap(sizeof text));
        break;
      }
      case 7:
        EngCloseAll(Pick(in, h.sessions));
        break;
      case 8:
        EngCloseFiles(Pick(in, h.sessions));
        break;
      case 9:
        EngFreeSession(Pick(in, h.sessions));
        break;
      case 10:
      case 11: {
        const int16_t s = Pick(in, h.sessions);
        const std::string name = Name(in);
        const char* password = byte() % 2 ? "" : "pw";
        const uint16_t rights = in.U16();
        const int16_t with_relation_tables = static_cast<int16_t>(byte() % 2);
        const int16_t r = EngOpenTable(s, name.c_str(), password, 0, rights, with_relation_tables);
        if (r > 0) h.relations.push_back(r);
        break;
      }
      case 12:
        EngCloseTable(Pick(in, h.relations));
        break;
      case 13: {
        const int16_t s = Pick(in, h.sessions);
        const std::string name = Name(in);
        EngDeleteTable(s, name.c_str(), "", 0);
        break;
      }
      case 14: {
        const int16_t s = Pick(in, h.sessions);
        const std::string name = Name(in);
        const char* indication = byte() % 2 ? "$1" : "";
        const uint16_t type = static_cast<uint16_t>(byte() % 23);
        const int32_t length = byte() % 60;
        const VdbFieldInfo cols[] = {Column("Id", VDB_TYPE_AUTOINC, 1, indication),
                                     Column("Name", type, length, "Cats"),
                                     Column("Link", VDB_TYPE_LINK, 0, "Cats")};
        const int16_t count = static_cast<int16_t>(byte() % 4);
        const int16_t level = static_cast<int16_t>(byte() % 5);
        const int16_t with_relation_tables = static_cast<int16_t>(byte() % 2);
        EngCreateTable(s, name.c_str(), cols, count, level, with_relation_tables, 0, "", "");
        break;
      }
      case 15: {
        const int16_t s = Pick(in, h.sessions);
        const std::string name = Name(in);
        EngFindTable(s, name.c_str());
        const int16_t number = static_cast<int16_t>(byte() % 70);
        EngGetTableHandle(s, number);
        EngGetTableUseCount(Pick(in, h.relations));
        break;
      }
      case 16: {
        const int16_t r = Pick(in, h.relations);
        const int16_t with_path = static_cast<int16_t>(byte() % 2);
        EngGetTableName(r, text, cap(sizeof text), with_path);
        EngGetLanguageDriver(r, text);
        EngGetIndexNames(r, text, cap(sizeof text));
        const std::string name = Name(in);
        const int32_t room = cap(sizeof text);
        const int16_t options = static_cast<int16_t>(byte());
        const int16_t numbers = static_cast<int16_t>(byte() % 2);
        EngGetIndexDefinition(r, name.c_str(), text, room, options, numbers);
        break;
      }
      case 17: {
        const int16_t r = Pick(in, h.relations);
        const int16_t master = Pick(in, h.relations);
        EngGetLinkText(r, master, text, cap(sizeof text));
        const std::string name = Name(in);
        EngGetRelationTableName(r, name.c_str(), text, cap(sizeof text));
        const int16_t related = static_cast<int16_t>(byte() % 64);
        EngGetRelationFields(master, related, text, cap(sizeof text));
        break;
      }
      case 18:
      case 19: {
        const int16_t c = EngOpenCursor(Pick(in, h.relations));
        if (c > 0) h.cursors.push_back(c);
        break;
      }
      case 20:
        EngCloseCursor(Pick(in, h.cursors));
        break;
      case 21: {
        const int16_t c = Pick(in, h.cursors);
        // Columns -2 to 7 test both ends of the range.
        const int16_t column = static_cast<int16_t>(byte() % 10 - 2);
        const std::string name = Name(in);
        EngGetColumnCount(c);
        EngGetRecordBufferSize(c);
        EngGetColumnInfo(c, column, &info);
        EngGetColumnType(c, column);
        EngEnumValueOf(c, column, name.c_str());
        EngCanModify(c);
        EngIsSequenced(c);
        EngGetRecordCount(c);
        break;
      }
      case 22:
        EngFirst(Pick(in, h.cursors));
        break;
      case 23:
        EngLast(Pick(in, h.cursors));
        break;
      case 24: {
        const int16_t c = Pick(in, h.cursors);
        EngSkip(c, static_cast<int8_t>(byte()));
        break;
      }
      case 25: {
        const int16_t c = Pick(in, h.cursors);
        EngGotoRecord(c, static_cast<int16_t>(in.U16()));
        EngGetRecordNumber(c);
        break;
      }
      case 26: {
        const int16_t c = Pick(in, h.cursors);
        EngGetSequenceNumber(c);
        EngSetSequenceNumber(c, static_cast<int8_t>(byte()));
        break;
      }
      case 27:
        EngGetRecord(Pick(in, h.cursors), row.data());
        break;
      case 28:
        EngPutRecord(Pick(in, h.cursors), row.data());
        break;
      case 29:
        EngInitRecord(Pick(in, h.cursors), row.data());
        break;
      case 30: {
        const int16_t c = Pick(in, h.cursors);
        const int32_t offset = byte() % 16;
        // Columns run from -1 to 8 and kinds from -1 to 7.
        const int16_t column = static_cast<int16_t>(byte() % 10 - 1);
        const int16_t kind = static_cast<int16_t>(byte() % 9 - 1);
        EngGetColumnValue(c, row.data(), offset, column, kind, out.data(), cap(600), &flag);
        break;
      }
      case 31: {
        const int16_t c = Pick(in, h.cursors);
        const int16_t column = static_cast<int16_t>(byte() % 10 - 1);
        const int16_t kind = static_cast<int16_t>(byte() % 9 - 1);
        const int16_t options = static_cast<int16_t>(byte() % 2);
        // Room for any value a kind may read, and a wide terminator.
        std::vector<char> value(1024, '\0');
        const std::string line = in.Line();
        // At most 512 bytes are copied, so at least 512 zero bytes follow whatever is read.
        std::memcpy(value.data(), line.data(), std::min<size_t>(line.size(), 512));
        EngSetColumnValue(c, row.data(), column, kind, value.data(), options);
        break;
      }
      case 32: {
        const int16_t c = Pick(in, h.cursors);
        const std::string name = Name(in);
        const bool from_row = byte() % 2 != 0;
        const int16_t column = static_cast<int16_t>(byte() % 8);
        // from_row picks between the shared row and a null row for the link text below.
        EngGetValueText(c, name.c_str(), text, cap(sizeof text));
        EngGetLinkTextOfColumn(c, from_row ? row.data() : nullptr, column, text, cap(sizeof text));
        EngGetLinkTextByName(c, nullptr, name.c_str(), text, cap(sizeof text));
        break;
      }
      case 33: {
        const int16_t c = Pick(in, h.cursors);
        const int32_t value = static_cast<int32_t>(in.U16());
        const int16_t with_path = static_cast<int16_t>(byte() % 2);
        EngGetAutoIncValue(c);
        EngSetAutoIncValue(c, value);
        EngGetTableLevel(c);
        EngGetCursorTableName(c, text, cap(sizeof text), with_path);
        break;
      }
      case 34:
        EngPushPosition(Pick(in, h.cursors));
        break;
      case 35:
        EngPopPosition(Pick(in, h.cursors));
        break;
      case 36: {
        const int16_t c = Pick(in, h.cursors);
        EngSetMoveCallback(c, byte() % 2 ? Moved : nullptr);
        break;
      }
      case 37: {
        const int16_t c = Pick(in, h.cursors);
        const std::string name = Name(in);
        EngSetIndex(c, name.c_str());
        break;
      }
      case 38: {
        const int16_t c = Pick(in, h.cursors);
        const std::string name = Name(in);
        EngSetOrder(c, name.c_str(), static_cast<int16_t>(byte() % 2));
        break;
      }
      case 39: {
        const int16_t c = Pick(in, h.cursors);
        const std::u16string cond = Condition(in);
        const int16_t options = static_cast<int16_t>(byte());
        EngSetFilter(c, reinterpret_cast<const VdbWideChar*>(cond.c_str()), options);
        break;
      }
      case 40: {
        const int16_t c = Pick(in, h.cursors);
        const std::u16string cond = Condition(in);
        const int16_t options = static_cast<int16_t>(byte());
        const bool stop = byte() % 4 == 0;
        EngSelect(c, reinterpret_cast<const VdbWideChar*>(cond.c_str()), options,
                  stop ? StopAtOnce : nullptr);
        break;
      }
      case 41: {
        const int16_t c = Pick(in, h.cursors);
        EngSetFiltered(c, static_cast<int16_t>(byte() % 2));
        break;
      }
      case 42: {
        const int16_t c = Pick(in, h.cursors);
        const std::u16string cond = Condition(in);
        const int32_t room = cap(256);
        // 257 units leave room for a terminator after the at most 256 units room allows.
        std::u16string rewritten(257, u'\0');
        if (EngFilterToSql(c, reinterpret_cast<const VdbWideChar*>(cond.c_str()),
                           reinterpret_cast<VdbWideChar*>(rewritten.data()), room) == 0) {
          // A rewritten condition that is accepted is fed back as a filter with options 1.
          EngSetFilter(c, reinterpret_cast<const VdbWideChar*>(rewritten.c_str()), 1);
        }
        break;
      }
      case 43: {
        const int16_t c = Pick(in, h.cursors);
        const std::u16string cond = Condition(in);
        const bool forge = byte() % 2 == 0;
        const int32_t room = cap(2048);
        if (forge) {
          // The caller's own bytes as code (within its buffer): refused,
          // never run.
          std::memcpy(out.data(), row.data(), 4096);
          // The first 4 bytes are overwritten with a length below 60000, in the host's byte order.
          const uint32_t length = in.U16() % 60000u;
          std::memcpy(out.data(), &length, sizeof length);
        } else {
          EngCompileCondition(c, out.data(), reinterpret_cast<const VdbWideChar*>(cond.c_str()),
                              room);
        }
        // The test may use a different cursor than the one that compiled.
        EngTestCondition(Pick(in, h.cursors), out.data());
        break;
      }
      case 44: {
        const int16_t c = Pick(in, h.cursors);
        const std::string name = Name(in);
        const std::string values = in.Line();
        EngFindKey(c, name.c_str(), values.c_str(), &flag);
        break;
      }
      case 45:
        EngSetKeywordFilter(Pick(in, h.cursors), "word", 0, nullptr);
        break;
      case 46: {
        const int16_t c = Pick(in, h.cursors);
        const std::string name = Name(in);
        const bool from_row = byte() % 2 != 0;
        // A null row stands for the cursor's current record in the request; both forms are tried.
        const int16_t link = EngOpenLinkCursor(c, from_row ? row.data() : nullptr, name.c_str());
        if (link > 0) h.cursors.push_back(link);
        break;
      }
      default: {
        static const char* const kJoins[] = {"", "Tasks[Cat] = Cats[Id]",
                                             "Tasks[Title] = Cats[Name]", "Tasks[Nope] = Cats",
                                             "garbage"};
        const int16_t master = Pick(in, h.cursors);
        const int16_t detail = Pick(in, h.relations);
        // Mixes a valid join, mismatched and unknown columns, an empty join and plain text.
        const char* join = kJoins[byte() % std::size(kJoins)];
        const char* order = byte() % 2 ? "" : "-Prio";
        const int16_t c = EngOpenDetailCursor(master, detail, join, order);
        if (c > 0) h.cursors.push_back(c);
        break;
      }
    }
  }
  // Frees every session number, not only those handed out, so no session outlives its input.
  for (int16_t s = 1; s <= vdb::api::kMaxSessions; ++s) EngFreeSession(s);
  fs::remove_all(work, ec);
  // An exception that reached the interface is a failure the engine did not
  // turn into a code: a finding, as a crash would be.
  static uint64_t escaped = 0;
  // escaped stays 0, so any exception counted by the interface makes the process abort, which the
  // fuzzer records as a crash.
  if (vdb::api::EscapedExceptions() != escaped) {
    std::fprintf(stderr, "an exception reached the interface\n");
    std::abort();
  }
  return 0;
}
