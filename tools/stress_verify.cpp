/*
 * Decides whether a stress database matches its change logs and passes the integrity check. Verify
 * replays the logs with ReadLogs. It then scans every stored record under a table read lock and
 * matches each one by RecordId and token against the expected records and pending appends. Next it
 * walks the expected records to find those that are lost or that the record-id index cannot reach.
 * After closing the database it runs CheckDatabase on the same path, while Findings counts every
 * difference under its kind and prints only the first few.
 */
#include "tools/stress_verify.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include "engine/check/database_check.h"
#include "tools/stress_content.h"
#include "tools/stress_log.h"
#include "tools/todo_table.h"

namespace vdb::stress {

namespace {

// Add increases both the caller's counter and the total. With show at 0 nothing is printed, but
// everything is still counted.
class Findings {
 public:
  explicit Findings(int show) : show_(show) {}
  void Add(int64_t& counter, const std::string& text) {
    ++counter;
    ++total_;
    if (total_ <= show_) std::printf("  %s\n", text.c_str());
  }
  int64_t total() const { return total_; }

 private:
  int show_;
  int64_t total_ = 0;
};

}  // namespace

int Verify(const VerifyOptions& options) {
  const Expectation e = ReadLogs(options.path);
  std::printf(
      "logs: %d, changes done: %lld, in flight when a process ended: %lld, records expected: %zu\n",
      e.logs, static_cast<long long>(e.done), static_cast<long long>(e.in_flight),
      e.records.size());
  // At most ten log problems are printed, whatever show says, but every one of them weighs in the
  // verdict.
  for (size_t i = 0; i < e.problems.size() && i < 10; ++i)
    std::printf("  log: %s\n", e.problems[i].c_str());

  const std::string container =
      (std::filesystem::path(options.path) / todo::kContainerName).string();
  // Both the existence check and the integrity check look at the container file, or at the
  // directory itself when the tables are plain files.
  const std::string checked = options.directory ? options.path : container;
  std::error_code ec;
  if (!std::filesystem::exists(checked, ec)) {
    std::printf("cannot open %s: it does not exist\n", checked.c_str());
    return 2;
  }

  int64_t lost = 0, duplicated = 0, unknown = 0, differing = 0, unreachable = 0;
  int32_t count = 0;
  Findings findings(options.show);
  {
    todo::DatabaseOptions db_options;
    db_options.container = !options.directory;
    todo::Database db(options.path, db_options);
    TVdbRelation* r = db.OpenError() == 0 ? db.Open(todo::kTaskTable, kRightRead) : nullptr;
    if (r == nullptr) {
      std::printf("cannot open %s: %s\n", checked.c_str(), db.LastMessage().c_str());
      return 2;
    }
    // The read lock keeps writers from changing the table during the scan, so record numbers stay
    // put.
    if (r->LockTableRead() < 0) {
      std::printf("cannot read %s: the table stays locked\n", checked.c_str());
      return 2;
    }
    r->SetAccess(0, kAccessByIndex);
    TVdbDataFile& f = *r->DataFile;
    std::vector<uint8_t> rec(static_cast<size_t>(f.record_size()));
    std::set<int32_t> ids;
    std::set<std::string> tokens;
    count = r->GetRecordCount();
    // Records are read by number from 1 to the count, so every stored record is visited whether or
    // not the index can find it.
    for (int32_t n = 1; n <= count; ++n) {
      const std::string at = "record " + std::to_string(n);
      if (r->ReadRecord(n, rec.data(), nullptr, 0, kAccessByNumber) != 0) {
        findings.Add(differing, at + ": cannot be read");
        continue;
      }
      int64_t id64 = 0;
      std::string title;
      f.GetInt(rec.data(), todo::kRecordId, id64);
      f.GetString(rec.data(), todo::kTitle, title);
      // RecordId is read into 64 bits and narrowed, because the logs hold 32-bit ids.
      const auto id = static_cast<int32_t>(id64);
      const std::string token = TokenOf(title);
      const std::string what = at + " (RecordId " + std::to_string(id) + ", \"" + title + "\")";
      // A repeated RecordId is reported once and compared no further; only the first copy of an id
      // reaches the token check.
      if (!ids.insert(id).second) {
        findings.Add(duplicated, what + ": its RecordId is there twice");
        continue;
      }
      if (!token.empty() && !tokens.insert(token).second) {
        findings.Add(duplicated, what + ": its content is there twice");
        continue;
      }
      auto logged = e.records.find(id);
      std::string difference;
      if (logged != e.records.end()) {
        const LoggedRecord& l = logged->second;
        // A logged record may hold the content of its last done change or, while an update was in
        // flight, the new content. Anything else is reported along with both expected choices.
        if (token == l.token || (!l.pending_token.empty() && token == l.pending_token)) {
          difference = CompareRecord(*r, rec.data(), token, id);
        } else {
          difference = "holds \"" + token + "\", the logs say \"" + l.token + "\"" +
                       (l.pending_token.empty() ? "" : " or \"" + l.pending_token + "\"");
        }
      } else if (e.pending_appends.count(token) != 0) {
        difference = CompareRecord(*r, rec.data(), token, id);
      } else {
        findings.Add(unknown, what + ": the logs do not hold it (deleted, or never written)");
        continue;
      }
      if (!difference.empty()) findings.Add(differing, what + ": " + difference);
    }
    // The second pass starts from the logs. A record seen in the scan must also be found through
    // the index. A record absent from the scan is lost unless a delete was in flight.
    for (const auto& [id, l] : e.records) {
      if (ids.count(id) != 0) {
        if (todo::FindById(*r, id) != 1)
          findings.Add(unreachable, "RecordId " + std::to_string(id) +
                                        " is in the table, but its index does not find it");
      } else if (!l.pending_delete) {
        findings.Add(lost, "RecordId " + std::to_string(id) + " (\"" + l.token + "\", " + l.log +
                               ") is lost");
      }
    }
    r->UnlockTableRead();
    // A failing close is counted as a difference, so it fails the verdict.
    if (const int16_t rc = db.Close(); rc != 0)
      findings.Add(differing, "closing the database failed with " + std::to_string(rc));
  }
  if (findings.total() > options.show)
    std::printf("  ... and %lld more\n", static_cast<long long>(findings.total() - options.show));
  std::printf(
      "records: %d, lost: %lld, duplicated: %lld, not in the logs: %lld, differing: %lld, "
      "not found by RecordId: %lld\n",
      count, static_cast<long long>(lost), static_cast<long long>(duplicated),
      static_cast<long long>(unknown), static_cast<long long>(differing),
      static_cast<long long>(unreachable));

  // The integrity check runs only after the database has been closed at the end of the block
  // above.
  TVdbCheckReport report;
  const int status = CheckDatabase(checked, report);
  int shown = 0;
  for (const TVdbCheckFinding& finding : report.findings()) {
    if (!finding.fault || ++shown > options.show) continue;
    std::printf("  FAULT: %s%s%s: %s\n", finding.file.c_str(), finding.position.empty() ? "" : ", ",
                finding.position.c_str(), finding.text.c_str());
  }
  std::printf("vdbcheck: %s\n", report.Lines().back().substr(8).c_str());
  if (status == TVdbCheckReport::kCannotOpen) return 2;
  // Any log problem fails the verdict, even when the table and the check agree.
  const bool ok = status == TVdbCheckReport::kClean && findings.total() == 0 && e.problems.empty();
  std::printf("verdict: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}

}  // namespace vdb::stress
