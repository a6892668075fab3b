// The application's task table ToDoEvents on VellixDB, for the tools,
// benchmarks and end-to-end tests that work on realistic data: generated
// tasks, the table's 34 fields with its RecordId (AutoInc, record-id index),
// Title (indication index) and Note (memo), and one process's database over
// a single-file container or a directory.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/session/services.h"
#include "engine/session/table_source.h"
#include "engine/table/relation.h"
#include "engine/table/relation_session.h"

namespace vdb::todo {

struct Task {
  std::string title, subtitle, note, period, monthdates, category, hyperlink;
  int32_t ref = 0, subref = 0, occur = 1, monthdays = 0, priority = 1, typedo = 0, status = 0;
  int32_t showopt = 1, daysbefore = 0, shedbase = 0, sortindex = 1;
  int32_t weekstring = -1, weekends = 0;
  bool issub = false, hassubs = false, showindaily = false, delstatus = false, linked = false;
  int32_t enterdate = 0, startdate = 0, completedate = 0, untildate = 0, nextdate = 0;
  int32_t listdate = 0, dodate = 0;
  int32_t remind_date = 0, remind_ms = 0;
};

// A few thousand distinct titles: verb, thing and an occasional addition.
std::string MakeTitle(std::mt19937& rng);
// One task with spread dates (2021..2025), statuses, priorities and notes of
// 0 to 500 characters.
Task MakeTask(std::mt19937& rng);
std::vector<Task> MakeTasks(int count, uint32_t seed);

// Field numbers of ToDoEvents.
enum : int {
  kTitle = 1,
  kSubTitle,
  kRef,
  kSubref,
  kIssub,
  kHassubs,
  kNote,
  kEnterdate,
  kStartDate,
  kCompleteDate,
  kUntilDate,
  kNextDate,
  kOccur,
  kPeriod,
  kListDate,
  kDoDate,
  kRecordId,
  kWeekstring,
  kMonthdates,
  kMonthdays,
  kWeekends,
  kPriority,
  kTypedo,
  kStatus,
  kShowindaily,
  kShowOption,
  kDaysbefore,
  kCategory,
  kDelstatus,
  kShedbase,
  kReminderdate,
  kSortIndex,
  kHyperlink,
  kHyperLinked
};

inline constexpr const char* kContainerName = "ToDo.vdbd";
inline constexpr const char* kTaskTable = "ToDoEvents.dat";
inline constexpr const char* kSettingsTable = "Settings";

struct DatabaseOptions {
  // The tables in dir/ToDo.vdbd (true) or as files of dir itself.
  bool container = true;
  // What the container file (or, without a container, the table files) is
  // reached through; nullptr = the OS. Not owned: fault injection wraps the
  // OS here.
  TnvFileSystem* os = nullptr;
  // Several processes share the container.
  bool shared = true;
  // Bytes of pages the container keeps cached; 0 = its own budget (about
  // 2 MiB). A small one makes transactions spill pages before they commit.
  int64_t cache_budget = 0;
  // Page size of the indexes the tables are created with; 0 = the
  // application's (4096). The record-id index takes an eighth of a size
  // above 4096, else 512 bytes: with 16-bit page numbers and pages half
  // full under appends, 512-byte pages hold about 820,000 ids.
  int32_t index_page_size = 0;
};

// One process's database: services over the container or directory, the
// relations it opened, and the catalog the expression language finds them
// in.
class Database {
 public:
  explicit Database(const std::string& dir, const DatabaseOptions& options = {});
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // 0, or the error met creating or opening the container (its message in
  // LastMessage()).
  int32_t OpenError() const { return open_error_; }
  std::string LastMessage();
  TVdbServices& services() { return services_; }

  // Creates ToDoEvents and Settings; 0 or the engine code.
  int16_t CreateTables();
  // Opens a table; nullptr on failure (the message in LastMessage()).
  TVdbRelation* Open(const std::string& name, uint16_t rights = kRightsAccessMask);
  // Closes every relation and the container; answers the first close error.
  int16_t Close();

 private:
  class Catalog;
  std::string dir_;
  DatabaseOptions options_;
  int32_t open_error_ = 0;
  TVdbServices services_;
  std::unique_ptr<Catalog> catalog_;
  TVdbRelationSession session_;
  std::vector<std::unique_ptr<TVdbRelation>> relations_;
  bool closed_ = false;
};

// Sets every field of task t in rec but the AutoInc value and the note;
// Subref takes id, as the application stores it. 0 or the engine code.
int16_t SetTaskFields(TVdbDataFile& f, uint8_t* rec, const Task& t, int32_t id);
// Fills the relation's record buffer with a new record for task (blank
// record, AutoInc value, fields, and the note written to the memo file);
// 0 or the engine code.
int16_t Fill(TVdbRelation& r, const Task& t);
// Fill and AppendRecord under the table write lock; answers the new
// record's RecordId in *id.
int16_t Append(TVdbRelation& r, const Task& t, int32_t* id = nullptr);
// Positions the relation on the record with that RecordId through the
// record-id index (made the relation's order) and reads it; 1 when found, 0 when there is none, or
// a negative engine code.
int FindById(TVdbRelation& r, int32_t id);

}  // namespace vdb::todo
