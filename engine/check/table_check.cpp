// Table file check. A sound table file has:
// - a header the engine can read (signature and level, record size and field
//   count in range, descriptors, password, lists, AutoInc block);
// - at least as many whole records after the header as the record count
//   claims;
// - descriptors whose types exist at the table's level, whose stored fields
//   are wide enough for their type and fill the record exactly (a Relation
//   field taking its one unused byte), and whose column names are unique
//   without regard to case;
// - records whose Strings fit their fields, and AutoInc values below the
//   counter (the counter is the next value to assign).
#include "engine/check/table_check.h"

#include <cctype>
#include <set>
#include <vector>

#include "engine/files/table/file_codes.h"
#include "engine/util/byte_order.h"

namespace vdb {

namespace {

struct LastError : TVdbErrorSink {
  void ReportError(int16_t c, const std::string&) override { code = c; }
  int16_t code = 0;
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The record count as the header holds it (the data file lowers its own copy
// to what the file holds), and the file's size.
bool RawCount(TnvFileSystem* fs, const std::string& name, int32_t& count, int64_t& size) {
  const int32_t h = fs->FileOpen(name, fmOpenRead | fmShareDenyNone);
  if (h < 0) return false;
  uint8_t b[14] = {};
  bool ok = fs->FileRead(h, b, sizeof b, 0) == static_cast<int32_t>(sizeof b);
  try {
    size = fs->FileSize(h);
  } catch (const EInOutError&) {
    ok = false;
  }
  fs->FileClose(h);
  if (!ok) return false;
  int offset = 0;
  if (le::GetU32(b) == kTableSignature) offset = le::GetI16(b + 4) == 3 ? 10 : 6;
  count = le::GetI32(b + offset);
  return true;
}

void CheckDescriptors(const TVdbDataFile& t, const std::string& name, TVdbCheckReport& report) {
  std::set<std::string> names;
  int offset = 0;
  int autoincs = 0;
  for (int i = 1; i <= t.field_count(); ++i) {
    const TVdbFieldDesc& f = t.field(i);
    const std::string where = At("field", i);
    if (!TypeAllowedAtLevel(f.type, t.level())) {
      report.Fault(name, where,
                   "type code " + std::to_string(f.type) + " is not a type of a level-" +
                       std::to_string(t.level()) + " table");
      continue;
    }
    if (f.is_column() && !names.insert(Lower(f.name)).second)
      report.Fault(name, where, "column name \"" + f.name + "\" appears twice");
    if (!f.stored()) {
      if (f.type == kFtRelation) ++offset;
      continue;
    }
    if (f.type == kFtString && (f.storage() < 2 || f.storage() > 256))
      report.Fault(name, where,
                   "String field \"" + f.name + "\" has size " + std::to_string(f.storage() - 1) +
                       ", outside 1 to 255");
    if (f.type == kFtAutoInc) ++autoincs;
    offset += f.storage();
  }
  if (autoincs > 1)
    report.Fault(name, "header", "the table has " + std::to_string(autoincs) + " AutoInc fields");
  // The header's record size is what the fields add up to, no more and no
  // less: a larger one would shift every record after the first.
  if (offset != t.record_size())
    report.Fault(name, "header",
                 "the fields need " + std::to_string(offset) + " bytes but a record has " +
                     std::to_string(t.record_size()));
}

void CheckRecords(TVdbDataFile& t, const std::string& name, TVdbCheckReport& report) {
  std::vector<uint8_t> record(static_cast<size_t>(t.record_size()));
  int autoinc_column = 0;
  for (int c = 1; c <= t.column_count(); ++c)
    if (t.ColumnField(c) == t.autoinc_field() && t.has_autoinc()) autoinc_column = c;
  int32_t highest = 0;
  for (int32_t n = 1; n <= t.record_count(); ++n) {
    const std::string where = At("record", n);
    if (t.ReadRecord(record.data(), n) < 0) {
      report.Fault(name, where, "the record cannot be read");
      return;
    }
    for (int c = 1; c <= t.column_count(); ++c) {
      const TVdbFieldDesc& f = t.ColumnDesc(c);
      if (f.type != kFtString || !f.stored()) continue;
      const uint8_t length = record[static_cast<size_t>(t.ColumnOffset(c))];
      if (length > f.storage() - 1)
        report.Fault(name, where,
                     "String field \"" + f.name + "\" claims " + std::to_string(length) +
                         " characters, more than its size " + std::to_string(f.storage() - 1));
    }
    if (autoinc_column == 0 || t.IsNull(record.data(), autoinc_column)) continue;
    int64_t value = 0;
    if (t.GetInt(record.data(), autoinc_column, value) < 0) continue;
    if (value > highest) highest = static_cast<int32_t>(value);
    if (value >= t.counter())
      report.Fault(name, where,
                   "AutoInc value " + std::to_string(value) + " is not below the counter " +
                       std::to_string(t.counter()));
  }
  if (autoinc_column != 0)
    report.Checked(name + ": AutoInc counter " + std::to_string(t.counter()) + ", highest value " +
                   std::to_string(highest));
}

}  // namespace

std::unique_ptr<TVdbDataFile> CheckTable(TnvFileSystem* fs, const std::string& name,
                                         TVdbCheckReport& report) {
  int32_t claimed = 0;
  int64_t size = 0;
  if (!RawCount(fs, name, claimed, size)) {
    report.Fault(name, "header", "the file cannot be read or is shorter than a table header");
    return nullptr;
  }
  LastError sink;
  auto t = std::make_unique<TVdbDataFile>(fs, &sink);
  t->SetFileName(name);
  t->SetOpenMode(fmOpenRead | fmShareDenyNone);
  if (t->OpenTable() < 0) {
    if (sink.code == file_codes::kWrongKey) {
      report.Fault(name, "record 1",
                   "the first record is implausible (damaged, or the table "
                   "is enciphered)");
    } else {
      report.Fault(name, "header",
                   "the header cannot be read (engine error " + std::to_string(sink.code) + ")");
    }
    return nullptr;
  }
  const int64_t body = size - t->header_size();
  const int64_t held = body < 0 ? 0 : body / t->record_size();
  report.Checked(name + ": level " + std::to_string(t->level()) + ", " +
                 std::to_string(t->field_count()) + " fields, " + std::to_string(claimed) +
                 " records of " + std::to_string(t->record_size()) + " bytes");
  if (claimed < 0) {
    report.Fault(name, "header", "the record count " + std::to_string(claimed) + " is negative");
  } else if (claimed > held) {
    report.Fault(name, "header",
                 "the header claims " + std::to_string(claimed) + " records but the file holds " +
                     std::to_string(held));
  } else if (body > int64_t{claimed} * t->record_size()) {
    report.Note(name, At("record", int64_t{claimed} + 1),
                std::to_string(body - int64_t{claimed} * t->record_size()) +
                    " bytes after the last record belong to no record");
  }
  if (t->record_count() < 0) t->set_record_count(0);
  CheckDescriptors(*t, name, report);
  CheckRecords(*t, name, report);
  return t;
}

}  // namespace vdb
