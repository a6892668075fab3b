/*
 * Keeps the SyncItems records that tie tasks to their iCalendar items, and encodes tasks for the
 * `base` field. ReadCurrent and WriteCurrent map one record to a SyncItem, and SyncItems reads,
 * writes and removes records through the data module's table. ExportIdentities joins those records
 * to the tasks being exported and gives each stored task a lasting UID. EncodeTask and DecodeTask
 * turn a task into one line per field and back.
 */
#include "app/exchange/sync_items.h"

#include "app/exchange/ics_export.h"
#include "app/store/errors.h"

#include <QUuid>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <type_traits>

namespace plenara {

namespace {

std::string Text(Field& f) {
  return f.IsNull() ? std::string() : f.AsString();
}

// Empty and null are one value here: Text reads null as "", and SetText stores "" as null.
void SetText(Field& f, const std::string& value) {
  if (value.empty()) {
    f.Clear();
  } else {
    f.SetString(value);
  }
}

SyncItem ReadCurrent(Dataset& t) {
  SyncItem item;
  item.id = t.FieldByName("RecordId").AsInteger();
  item.task_id = t.FieldByName("TaskId").AsInteger();
  item.state = static_cast<SyncItemState>(t.FieldByName("State").AsInteger());
  item.uid = Text(t.FieldByName("Uid"));
  item.href = Text(t.FieldByName("Href"));
  item.etag = Text(t.FieldByName("ETag"));
  item.series = Text(t.FieldByName("Series"));
  item.ics = Text(t.FieldByName("Ics"));
  item.base = Text(t.FieldByName("Base"));
  item.changed = t.FieldByName("Changed").AsDateTime();
  item.seen = t.FieldByName("Seen").AsInteger();
  item.seen_at = t.FieldByName("SeenAt").AsDateTime();
  return item;
}

// RecordId is never written here; Write reads it back after an insert.
void WriteCurrent(Dataset& t, const SyncItem& item) {
  t.FieldByName("TaskId").SetInteger(item.task_id);
  t.FieldByName("State").SetInteger(static_cast<int32_t>(item.state));
  SetText(t.FieldByName("Uid"), item.uid);
  SetText(t.FieldByName("Href"), item.href);
  SetText(t.FieldByName("ETag"), item.etag);
  SetText(t.FieldByName("Series"), item.series);
  SetText(t.FieldByName("Ics"), item.ics);
  SetText(t.FieldByName("Base"), item.base);
  t.FieldByName("Changed").SetDateTime(item.changed);
  t.FieldByName("Seen").SetInteger(item.seen);
  t.FieldByName("SeenAt").SetDateTime(item.seen_at);
}

// Escapes only what would break EncodeTask's one-line-per-field form: backslash, LF and CR.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

// Undoes Escaped. Any other escaped character stands for itself, and a trailing backslash is kept.
std::string Unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

SyncItems::SyncItems(DataModule& data) : data_(data) {
  data_.OpenSyncTables();
}

std::vector<SyncItem> SyncItems::ReadAll() {
  RecordTable& t = data_.SyncItems();
  std::vector<SyncItem> out;
  // A negative RecordCount reserves nothing.
  out.reserve(static_cast<size_t>(std::max(0, t.RecordCount())));
  for (t.First(); !t.Eof(); t.Next()) out.push_back(ReadCurrent(t));
  return out;
}

void SyncItems::Write(SyncItem& item) {
  RecordTable& t = data_.SyncItems();
  if (item.id == 0) {
    t.Insert();
  } else {
    if (!t.Locate(item.id)) {
      throw DatabaseError("The sync record " + std::to_string(item.id) + " is not there");
    }
    t.Edit();
  }
  try {
    WriteCurrent(t, item);
    // The new record's RecordId is read before Post, while the inserted record is still the
    // current one.
    if (item.id == 0) item.id = t.FieldByName("RecordId").AsInteger();
    t.Post();
  } catch (...) {
    t.Cancel();
    throw;
  }
}

void SyncItems::Remove(const SyncItem& item) {
  RecordTable& t = data_.SyncItems();
  // An item never written (id 0), or no longer in the table, is left alone without error.
  if (item.id != 0 && t.Locate(item.id)) t.Delete();
}

const TaskRecord* GroupTask(const TaskRecord& task, const std::vector<TaskRecord>& tasks) {
  // Only a sub-task with a title has a group task.
  if (!task.issub.value_or(false) || !task.Title) return nullptr;
  for (const TaskRecord& t : tasks) {
    if (!t.issub.value_or(false) && t.Title == task.Title && t.RecordId != task.RecordId) {
      return &t;
    }
  }
  return nullptr;
}

std::vector<ItemIdentity> ExportIdentities(DataModule& data, const std::vector<TaskRecord>& tasks) {
  SyncItems items(data);
  std::map<int32_t, SyncItem> by_task;
  for (SyncItem& item : items.ReadAll()) {
    // Records without a task or without a UID are skipped. When two records name one task, the
    // first one read is kept, since emplace never replaces an existing key.
    if (item.task_id != 0 && !item.uid.empty()) by_task.emplace(item.task_id, item);
  }
  std::vector<SyncItem> made;
  for (const TaskRecord& t : tasks) {
    // Tasks not yet stored (no RecordId) get no record; below, they receive a new UID on each
    // export, and it is not kept.
    if (!t.RecordId || by_task.contains(*t.RecordId)) continue;
    SyncItem item;
    item.task_id = *t.RecordId;
    item.uid = NewUid();
    by_task.emplace(*t.RecordId, item);
    made.push_back(std::move(item));
  }
  if (!made.empty()) {
    // All new records are written in one transaction; if a Write throws, Commit is not reached.
    TaskTransaction transaction(data, true);
    for (SyncItem& item : made) items.Write(item);
    transaction.Commit();
  }
  std::vector<ItemIdentity> out;
  out.reserve(tasks.size());
  for (const TaskRecord& t : tasks) {
    ItemIdentity id;
    if (t.RecordId) {
      if (const auto it = by_task.find(*t.RecordId); it != by_task.end()) {
        const SyncItem& item = it->second;
        id.uid = item.uid;
        // A completed occurrence of a series goes out as a to-do of its own.
        if (!item.ics.empty() && item.state != SyncItemState::kHistory) {
          id.kept = item.ics;
          // `base` holds the task as it was when last in step with the kept item; DecodeTask gives
          // nothing when that text does not parse.
          id.kept_task = DecodeTask(item.base);
        }
      }
    }
    if (id.uid.empty()) id.uid = NewUid();
    // GroupTask searches `tasks`, and every task there with a RecordId got an entry above, so the
    // lookup finds the group's UID.
    if (const TaskRecord* group = GroupTask(t, tasks); group != nullptr && group->RecordId) {
      if (const auto it = by_task.find(*group->RecordId); it != by_task.end()) {
        id.parent_uid = it->second.uid;
      }
    }
    out.push_back(std::move(id));
  }
  return out;
}

std::string NewUid() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// Writes one line, name=<tag><value>, per set field in ForEachTaskField's order. The tag is s for
// text, b for a bool, i for an int32 and d for anything else; unset fields are left out.
std::string EncodeTask(const TaskRecord& task) {
  std::string out;
  ForEachTaskField(task, [&](std::string_view name, const auto& member) {
    if (!member) return;
    using T = typename std::remove_cvref_t<decltype(member)>::value_type;
    out += name;
    if constexpr (std::is_same_v<T, std::string>) {
      out += "=s" + Escaped(*member);
    } else if constexpr (std::is_same_v<T, bool>) {
      out += *member ? "=b1" : "=b0";
    } else if constexpr (std::is_same_v<T, int32_t>) {
      out += "=i" + std::to_string(*member);
    } else {
      char buf[64];
      // %a writes the double in hexadecimal floating point, so strtod reads back exactly the same
      // value; 0.5 is written as 0x1p-1.
      std::snprintf(buf, sizeof buf, "=d%a", *member);
      out += buf;
    }
    out += '\n';
  });
  return out;
}

// Reads EncodeTask's text into a map from name to value, then fills each known field. For a
// repeated name the last line wins, unknown names are ignored, and an empty text gives a task with
// no field set.
std::optional<TaskRecord> DecodeTask(std::string_view text) {
  std::map<std::string, std::string, std::less<>> values;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const size_t eq = line.find('=');
    // A line without "=", or with nothing after it (a blank line too), makes the whole text
    // invalid.
    if (eq == std::string_view::npos || eq + 1 >= line.size()) return std::nullopt;
    values[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
  }
  TaskRecord task;
  bool ok = true;
  ForEachTaskField(task, [&](std::string_view name, auto& member) {
    const auto it = values.find(name);
    if (it == values.end()) return;
    using T = typename std::remove_reference_t<decltype(member)>::value_type;
    const std::string& v = it->second;
    // v has at least one character (checked above), so v[0] is the type tag and body is the rest.
    const std::string body = v.substr(1);
    char* stop = nullptr;
    if constexpr (std::is_same_v<T, std::string>) {
      // A tag that does not match the field's type makes the result nothing: the member is still
      // set, but the task is then dropped.
      ok = ok && v[0] == 's';
      member = Unescaped(body);
    } else if constexpr (std::is_same_v<T, bool>) {
      ok = ok && v[0] == 'b';
      // Any b value other than b1 reads as false.
      member = body == "1";
    } else if constexpr (std::is_same_v<T, int32_t>) {
      ok = ok && v[0] == 'i';
      member = static_cast<int32_t>(std::strtol(body.c_str(), &stop, 10));
      // The whole body must be a number: "i12x" stops at x and is refused.
      ok = ok && stop != nullptr && *stop == '\0';
    } else {
      ok = ok && v[0] == 'd';
      member = std::strtod(body.c_str(), &stop);
      ok = ok && stop != nullptr && *stop == '\0';
    }
  });
  if (!ok) return std::nullopt;
  return task;
}

// Nine record-keeping names are not item fields; every other name is.
bool IsItemField(std::string_view name) {
  for (std::string_view own : {"RecordId", "Subref", "Ref", "SortIndex", "hassubs", "NextDate",
                               "monthdays", "Showindaily", "delstatus"}) {
    if (name == own) return false;
  }
  return true;
}

TaskRecord ItemFields(TaskRecord task) {
  ForEachTaskField(task, [](std::string_view name, auto& member) {
    // Clears every field that IsItemField excludes and keeps the rest.
    if (!IsItemField(name)) member.reset();
  });
  return task;
}

}  // namespace plenara
