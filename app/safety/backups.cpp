/*
 * Names, lists, rotates, makes and restores backups of the database, kept in a "backups" folder
 * beside it. BackupFolder splits the database's file name into base and suffix once. NameFor puts
 * a local time stamp between them, and List reads the stamps back from file names, newest first,
 * an order that Rotate and NewestCleanBackup depend on. MakeBackup and RestoreBackup both write
 * the new file under a temporary name beside its place and give it its final name with
 * RenameNoReplace only at the end. On failure they remove the temporary file.
 */
#include "app/safety/backups.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <set>

#include "app/safety/file_ops.h"
#include "app/store/errors.h"

namespace plenara {

namespace {

// Seconds are capped at 86399 so the hour never reaches 24; 9:30 is 34200 s, written as
// "2004-05-10-093000".
std::string Stamp(TDateTime when) {
  const YearMonthDay d = DecodeDate(when);
  const int seconds = std::min(MillisecondOfDay(when) / 1000, 86399);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d-%02d%02d%02d", d.year, d.month, d.day,
                seconds / 3600, seconds / 60 % 60, seconds % 60);
  return buf;
}

bool Digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The time and sequence of a stamp "yyyy-mm-dd-hhnnss" with an optional
// "-N" after it; nothing when the text is no stamp.
std::optional<std::pair<TDateTime, int>> ParseStamp(std::string_view s) {
  if (s.size() < 17 || s[4] != '-' || s[7] != '-' || s[10] != '-') return std::nullopt;
  const std::string_view y = s.substr(0, 4), mo = s.substr(5, 2), d = s.substr(8, 2),
                         hms = s.substr(11, 6);
  if (!Digits(y) || !Digits(mo) || !Digits(d) || !Digits(hms)) return std::nullopt;
  int sequence = 1;
  if (s.size() > 17) {
    // The optional "-N" holds at most six digits, since the whole stays within 24 characters, so
    // stoi cannot overflow; without it the sequence is 1, matching FreeName's first, unnumbered
    // name.
    if (s[17] != '-' || !Digits(s.substr(18)) || s.size() > 24) return std::nullopt;
    sequence = std::stoi(std::string(s.substr(18)));
  }
  TDateTime day = 0;
  const int h = std::stoi(std::string(hms.substr(0, 2))),
            m = std::stoi(std::string(hms.substr(2, 2))),
            sec = std::stoi(std::string(hms.substr(4, 2)));
  // TryEncodeDate turns away dates such as month 13; the digit checks already rule out negative
  // hours, minutes and seconds.
  if (!TryEncodeDate(std::stoi(std::string(y)), std::stoi(std::string(mo)),
                     std::stoi(std::string(d)), day) ||
      h > 23 || m > 59 || sec > 59) {
    return std::nullopt;
  }
  return std::make_pair(CombineDateTime(day, ((h * 60 + m) * 60 + sec) * 1000), sequence);
}

// A name "<base><middle><suffix>" not yet taken in `folder`, adding "-2",
// "-3" ... to the middle while it is.
std::string FreeName(const std::string& folder, const std::string& base, const std::string& middle,
                     const std::string& suffix) {
  std::string path = folder + "/" + base + middle + suffix;
  for (int n = 2; FileExists(path); ++n) {
    path = folder + "/" + base + middle + "-" + std::to_string(n) + suffix;
  }
  return path;
}

void SplitName(const std::string& database, std::string& base, std::string& suffix) {
  const std::string name = NameOf(database);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) {
    base = name;
    suffix.clear();
  } else {
    base = name.substr(0, dot);
    suffix = name.substr(dot);
  }
}

}  // namespace

BackupFolder::BackupFolder(const std::string& database) : folder_(FolderOf(database) + "/backups") {
  SplitName(database, base_, suffix_);
}

std::vector<BackupFile> BackupFolder::List() const {
  struct Found {
    BackupFile file;
    int sequence;
  };
  std::vector<Found> found;
  DIR* dir = ::opendir(folder_.c_str());
  // A missing or unreadable folder lists nothing, so HasBackupOn answers false and Rotate removes
  // nothing.
  if (dir == nullptr) return {};
  const std::string head = base_ + "-";
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(head) || !name.ends_with(suffix_) ||
        name.size() < head.size() + suffix_.size()) {
      continue;
    }
    const auto stamp =
        ParseStamp(name.substr(head.size(), name.size() - head.size() - suffix_.size()));
    if (stamp) found.push_back({{folder_ + "/" + std::string(name), stamp->first}, stamp->second});
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    // Within one second the higher sequence comes first, so "-2" lists before the unnumbered file.
    return a.file.made != b.file.made ? a.file.made > b.file.made : a.sequence > b.sequence;
  });
  std::vector<BackupFile> out;
  for (Found& f : found) out.push_back(std::move(f.file));
  return out;
}

std::string BackupFolder::NameFor(TDateTime when) const {
  return FreeName(folder_, base_, "-" + Stamp(when), suffix_);
}

bool BackupFolder::HasBackupOn(TDateTime day) const {
  const std::vector<BackupFile> all = List();
  return std::any_of(all.begin(), all.end(),
                     [&](const BackupFile& b) { return DateOf(b.made) == DateOf(day); });
}

// Walks the list newest first, counting distinct days; once more than `days` are seen, every older
// backup is removed. With daily backups on days 1 to 10 and days 7, days 10 to 4 stay and 3 to 1
// go. A file that could not be removed is left out of the answer.
std::vector<std::string> BackupFolder::Rotate(int days) const {
  std::set<TDateTime, std::greater<>> seen;
  std::vector<std::string> removed;
  for (const BackupFile& b : List()) {
    seen.insert(DateOf(b.made));
    if (static_cast<int>(seen.size()) > days && RemoveFile(b.path)) removed.push_back(b.path);
  }
  return removed;
}

BackupFile MakeBackup(DataModule& data, const BackupFolder& backups, TDateTime now) {
  if (!data.Connected()) throw AppError("No database is open, so there is nothing to back up.");
  // The tasks are the user's own: the folder is for the user alone.
  MakeFolder(backups.folder(), 0700);
  const std::string path = backups.NameFor(now);
  const std::string temporary = TemporaryNameBeside(path);
  // The copy is checked under its temporary name, so one that fails the check never gets a
  // backup's name; any failure removes the temporary file and rethrows.
  try {
    data.BackupTo(temporary);
    const IntegrityReport report = data.CheckIntegrity(temporary);
    if (!report.clean()) {
      throw AppError(
          "The copy of the database did not pass the integrity check, so it was not kept (" +
          (report.findings.empty() ? std::string("no details") : report.findings.front()) +
          "). The database itself may be damaged: restart Plenara to have it checked.");
    }
    RenameNoReplace(temporary, path);
  } catch (...) {
    RemoveFile(temporary);
    throw;
  }
  SyncFolder(backups.folder());
  return {path, now};
}

std::optional<BackupFile> DailyBackup(DataModule& data, const BackupFolder& backups,
                                      TDateTime now) {
  // Compares whole days, so any backup made earlier that day, one on request included, counts;
  // rotation runs after the new backup, which then counts among the kept days.
  if (backups.HasBackupOn(now)) return std::nullopt;
  BackupFile made = MakeBackup(data, backups, now);
  backups.Rotate();
  return made;
}

std::optional<BackupFile> NewestCleanBackup(DataModule& data, const BackupFolder& backups) {
  // List gives newest first, so the first backup that passes the check is the newest clean one;
  // each newer damaged backup is checked before it.
  for (BackupFile& b : backups.List()) {
    if (data.CheckIntegrity(b.path).clean()) return std::move(b);
  }
  return std::nullopt;
}

std::string AsideName(const std::string& database, std::string_view reason, TDateTime when) {
  std::string base, suffix;
  SplitName(database, base, suffix);
  return FreeName(FolderOf(database), base, "-" + std::string(reason) + "-" + Stamp(when), suffix);
}

std::string KeepAside(const std::string& database, std::string_view reason, TDateTime when) {
  const std::string aside = AsideName(database, reason, when);
  RenameNoReplace(database, aside);
  SyncFolder(FolderOf(database));
  return aside;
}

std::string RestoreBackup(DataModule& data, const std::string& backup, const std::string& database,
                          std::string_view reason, TDateTime now) {
  if (SameFile(backup, database)) {
    throw AppError("The file " + backup + " is the database itself; choose a backup.");
  }
  const IntegrityReport report = data.CheckIntegrity(backup);
  if (!report.clean()) {
    throw AppError("The backup " + backup + " is not in good order, so it was not restored (" +
                   (report.findings.empty() ? std::string("no details") : report.findings.front()) +
                   "). Nothing was changed.");
  }
  const bool was_open = data.Connected();
  // The module is closed before the file is renamed and replaced; `was_open` tells undo whether to
  // reopen it.
  if (was_open) data.Close();
  // Puts things back as they were and passes the error on.
  const auto undo = [&](const std::string& temporary) {
    if (!temporary.empty()) RemoveFile(temporary);
    if (was_open) {
      try {
        data.Open(database);
      } catch (const std::exception&) {
        // The error that made the restore fail is the one to report.
      }
    }
  };
  const std::string temporary = TemporaryNameBeside(database);
  try {
    CopyToNewFile(backup, temporary);
  } catch (...) {
    undo("");
    throw;
  }
  std::string aside;
  try {
    // The current file is renamed aside only when it exists, so `aside` stays "" when the database
    // file is missing.
    if (FileExists(database)) aside = KeepAside(database, reason, now);
    RenameNoReplace(temporary, database);
  } catch (...) {
    // If the final rename fails after the aside, the former file is moved back to the database's
    // name before undo reopens it.
    if (!aside.empty()) {
      try {
        RenameNoReplace(aside, database);
      } catch (const FileError&) {
        // The file stays safe under its aside name.
      }
    }
    undo(temporary);
    throw;
  }
  SyncFolder(FolderOf(database));
  try {
    // By now the backup has the database's name; if it cannot be opened, the error says where the
    // former file is kept, and nothing is moved back.
    data.Open(database);
  } catch (const std::exception& e) {
    throw AppError("The backup was put in place of " + database +
                   (aside.empty() ? std::string() : " (the former file is kept as " + aside + ")") +
                   ", but it could not be opened: " + e.what());
  }
  return aside;
}

std::string WhenText(TDateTime when) {
  static constexpr std::array<const char*, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
  static constexpr std::array<const char*, 12> kMonths = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  const YearMonthDay d = DecodeDate(when);
  // A date that decodes to year 0 is described as "an unknown day" rather than formatted.
  if (d.year == 0) return "an unknown day";
  const int minutes = std::min(MillisecondOfDay(when) / 60000, 1439);
  char buf[96];
  // DayOfWeekFromSunday counts from 1, hence the −1; minutes are capped at 1439 as seconds are in
  // Stamp, so 9:05 (545 minutes) prints as "09:05".
  std::snprintf(buf, sizeof buf, "%s, %d %s %d at %02d:%02d",
                kDays[static_cast<size_t>(DayOfWeekFromSunday(when) - 1)], d.day,
                kMonths[static_cast<size_t>(d.month - 1)], d.year, minutes / 60, minutes % 60);
  return buf;
}

}  // namespace plenara
