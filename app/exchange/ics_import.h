// Tasks from an iCalendar file: the VTODO items that to-do programs export
// (and Plenara's own export) become tasks.
//
// An item becomes a task with its name (SUMMARY), note (DESCRIPTION), due
// date (DUE, else DTSTART plus DURATION, else DTSTART, else today),
// category (the first of CATEGORIES, else "Default"), priority (PRIORITY,
// 1-9 onto 1-5), status (STATUS, else COMPLETED or PERCENT-COMPLETE),
// completion day (COMPLETED), entry day (CREATED, else today) and link
// (URL). A repetition (RRULE) every N days, weeks, months or years makes it
// a recurring task counted from its due date (a weekly one on its due
// date's weekday), ending on UNTIL or after COUNT occurrences; an alarm
// (VALARM) makes it a reminder at the alarm's time. A sub-item (RELATED-TO
// a parent in the file) becomes a sub-task in the group named after its
// parent. Plenara's own properties (ics_common.h), when present, give their
// fields exactly.
//
// A series' occurrences completed by another program (components of the
// same UID with RECURRENCE-ID and COMPLETED) become completed tasks, and
// the series is due on its next open occurrence.
//
// Each item keeps its UID and its text (ImportIcs stores them, SyncItems):
// what Plenara cannot hold (a repetition of its own kind, other programs'
// properties) goes back out unchanged when the task is exported or synced.
//
// Skipped, with the reason: components that are no to-do (events, journal
// entries, free/busy time), cancelled to-dos, to-dos without a name, and
// to-dos that are already among the tasks (same name, sub-task name, due
// date, kind and status). Taken with a note: a repetition Plenara cannot
// keep (taken as a one-off task), an alarm on a recurring task (dropped),
// several categories or alarms (the first kept), no due date (due today),
// an empty value where a number belongs and properties iCalendar does not
// know or that are misspelled (ignored), a name longer than a task's name
// holds (shortened between whole characters, the whole name at the head of
// the note).
//
// Refused, naming the item and the line, with nothing imported: a file that
// is not iCalendar text or is cut short, a line that is no content line, a
// value that cannot be read (a date that does not exist, a year outside
// 1-9999, a priority outside 0-9, an unknown status), and a category or
// link too long for its field (20 and 200 characters, as the database
// counts them: a character beyond the Basic Multilingual Plane counts two).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/exchange/ics_reader.h"
#include "app/store/data_module.h"
#include "app/store/task_record.h"

namespace plenara {

struct IcsItem {
  int line = 0;
  // `the to-do "Buy milk" (line 12)`.
  std::string description;
  std::string text;
};

struct IcsTasks {
  struct Taken {
    int line = 0;
    TaskRecord task;
    // The item's UID and the item itself: a calendar holding the to-do with
    // its overrides and time zones. For an occurrence completed elsewhere,
    // the series' UID is `series` and `uid` is empty.
    std::string uid;
    std::string item;
    std::string series;
  };
  std::vector<Taken> tasks;
  // `text` is the reason.
  std::vector<IcsItem> skipped;
  // What was changed or left out of a task that was taken.
  std::vector<IcsItem> notes;
};

// The tasks of an iCalendar file, as they would be inserted (no RecordId or
// Subref yet). `today` (local) stands in for missing entry and due dates,
// or, when given, `fallback`'s values do (the task an item gave before);
// `existing` are the tasks already there. `parents` names the items that
// are not in the file by their UID (their SUMMARY). Throws ics::IcsError.
IcsTasks ReadIcsTasks(std::string_view bytes, TDateTime today,
                      const std::vector<TaskRecord>& existing, const TaskRecord* fallback = nullptr,
                      const std::map<std::string, std::string>& parents = {});

struct IcsImportResult {
  IcsTasks read;
  // What happened, in plain words, for a person: how many tasks were taken
  // from `file_name`, which items were skipped and why, and the notes; at
  // most `listed` of each, then how many more.
  std::string Summary(std::string_view file_name, size_t listed = SIZE_MAX) const;
};

// Reads the file's tasks and inserts them in one transaction: all of them,
// or on any failure none (ics::IcsError naming the item and the line, or the
// database's error), the task table then as it was. Then each task's UID
// and item are kept (SyncItems).
IcsImportResult ImportIcs(DataModule& data, std::string_view bytes, TDateTime today);

}  // namespace plenara
