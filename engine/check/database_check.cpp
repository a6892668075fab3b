/*
 * Checks a whole database and collects every finding in one report, whose exit status it returns.
 * CheckDatabase first looks at the path itself. A directory becomes a file system rooted there,
 * and its plain file names, sorted, go to CheckTables. Any other path is handed to CheckContainer,
 * whose image serves as the file system and supplies the names. CheckTables takes each ".dat" name
 * as a table and checks it with CheckTable. With the open data file that CheckTable returns, it
 * then checks the index files found by fixed extensions or named in the header, and the memo and
 * blob files the fields call for, matching names without regard to case.
 */
#include "engine/check/database_check.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include "engine/check/blob_check.h"
#include "engine/check/container_check.h"
#include "engine/check/index_check.h"
#include "engine/check/table_check.h"
#include "engine/files/fs/os_file_system.h"

namespace vdb {

namespace {

std::string Lower(std::string s) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127, which a signed char
  // would pass as negative values.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  // Only the end of `s` is lowered, so `tail` must already be lower case: "TASKS.DAT" matches
  // ".dat".
  return s.size() >= tail.size() && Lower(s.substr(s.size() - tail.size())) == tail;
}

// The directory part of a name, with its delimiter ("" for none).
std::string DirOf(const std::string& name) {
  // Either slash kind counts: "data/Tasks.dat" gives "data/", while "Tasks.dat" gives "".
  const size_t at = name.find_last_of("\\/");
  return at == std::string::npos ? std::string() : name.substr(0, at + 1);
}

}  // namespace

void CheckTables(TnvFileSystem* fs, const std::vector<std::string>& names,
                 TVdbCheckReport& report) {
  std::set<std::string> present;
  // The set holds lowered names, so `exists` finds "TASKS.ID" when asked for "Tasks.id".
  for (const std::string& n : names) present.insert(Lower(n));
  auto exists = [&](const std::string& n) { return present.count(Lower(n)) != 0; };
  // Listed names may be given without the root's delimiter.
  auto find = [&](const std::string& n) -> std::string {
    // The lookup answers the spelling that was listed, so the file is opened by its real name. A
    // name that is not listed comes back unchanged.
    for (const std::string& candidate : names)
      if (Lower(candidate) == Lower(n)) return candidate;
    return n;
  };

  for (const std::string& table : names) {
    if (!EndsWith(table, ".dat")) continue;
    // Drops the four characters of ".dat" and keeps the table's own case: "data/Tasks.dat" gives
    // "data/Tasks".
    const std::string base = table.substr(0, table.size() - 4);
    std::unique_ptr<TVdbDataFile> data = CheckTable(fs, table, report);
    // CheckTable has already reported why the table could not be opened, and without a data file
    // none of its index, memo or blob files can be checked.
    if (data == nullptr) continue;

    std::vector<std::string> indexes;
    for (const char* ext : {".inr", ".id"}) {
      if (exists(base + ext)) {
        indexes.push_back(find(base + ext));
      } else if (data->has_autoinc()) {
        report.Note(table, "",
                    "the index file \"" + base + ext + "\" of its AutoInc field is missing");
      }
    }
    // Numbered indexes ".in0" to ".in9" are checked only when present, and their absence is never
    // reported.
    for (int digit = 0; digit <= 9; ++digit)
      if (exists(base + ".in" + std::to_string(digit)))
        indexes.push_back(find(base + ".in" + std::to_string(digit)));
    for (const std::string& listed : data->index_names()) {
      // Header-listed index names are relative to the table's directory, so "data/Tasks.dat"
      // listing "Extra.ind" gives "data/Extra.ind". Unlike the fixed extensions, a missing listed
      // file is a fault.
      const std::string file = DirOf(table) + listed;
      if (exists(file)) {
        indexes.push_back(find(file));
      } else {
        report.Fault(table, "index list",
                     "the index file \"" + listed + "\" named in the header is missing");
      }
    }
    // Every index is checked against the same open data file, which supplies record count, fields
    // and level.
    for (const std::string& index : indexes) CheckIndex(fs, index, data.get(), report);

    // A missing memo or blob file is a fault only when the table has fields of that kind.
    if (data->has_memo()) {
      if (exists(base + ".mmo")) {
        CheckBlockFile(fs, find(base + ".mmo"), TVdbBlockFileKind::kMemo, *data, report);
      } else {
        report.Fault(table, "",
                     "the table has Memo fields but its memo file \"" + base + ".mmo\" is missing");
      }
    }
    if (data->has_blob()) {
      if (exists(base + ".blb")) {
        CheckBlockFile(fs, find(base + ".blb"), TVdbBlockFileKind::kBlob, *data, report);
      } else {
        report.Fault(table, "",
                     "the table has Blob fields but its blob file \"" + base + ".blb\" is missing");
      }
    }
  }
}

int CheckDatabase(const std::string& path, TVdbCheckReport& report) {
  // Trailing slashes are cut so that FindFirst matches the entry itself; a lone "/" is kept.
  std::string where = path;
  while (where.size() > 1 && where.back() == '/') where.pop_back();
  TnvOSFileSystem os;
  TnvFindFileRec rec;
  // The find record of the path itself supplies its attributes, telling a directory from a file.
  const bool found = os.FindFirst(where, faAnyFile, rec);
  const bool directory = found && (rec.Attr & faDirectory) != 0;
  os.FindClose(rec);
  if (!found) {
    // The path is reported as the caller gave it, before trimming.
    report.CannotOpen(path, "no such file or directory");
    return report.ExitStatus();
  }
  if (directory) {
    // A second file system rooted at the directory lets table names be plain file names relative
    // to it.
    TnvOSFileSystem dir;
    dir.SetRootDir(where);
    std::vector<std::string> names;
    TnvFindFileRec f;
    for (bool more = dir.FindFirst("*", faAnyFile & ~faDirectory, f); more; more = dir.FindNext(f))
      if ((f.Attr & faDirectory) == 0) names.push_back(f.Name);
    dir.FindClose(f);
    // Sorting makes the order of the tables, and so of the report's lines, independent of the
    // listing order.
    std::sort(names.begin(), names.end());
    report.Checked("directory database " + where + ": " + std::to_string(names.size()) + " files");
    CheckTables(&dir, names, report);
    return report.ExitStatus();
  }
  // CheckContainer reports its own faults and answers null when the container cannot be used,
  // leaving no tables to check.
  std::unique_ptr<TVdbContainerImage> image = CheckContainer(&os, where, report);
  if (image != nullptr) CheckTables(image.get(), image->FileNames(), report);
  return report.ExitStatus();
}

}  // namespace vdb
