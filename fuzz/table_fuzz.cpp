// Opens the fuzzer's bytes as a table data file and reads it as the
// relation would: header, counter, index list, then every record and every
// column of it through the getter of the column's type; the first record is
// also written back through the setters. Damage must end in error codes.
#include <string>
#include <vector>

#include "engine/files/table/data_file.h"
#include "engine/files/table/field_def.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_file_system.h"

namespace {

using vdb::TVdbDataFile;

// Caps the records read per input, so a damaged record count of, say, 2,000,000 still reads only
// 500.
constexpr int32_t kMaxRecords = 500;

// Reads one column through the getter its declared type picks. With write_back, the value is
// stored back through the matching setter only when the getter returned a nonnegative code, and a
// nullable column is then set to null.
void ReadColumn(TVdbDataFile& t, uint8_t* record, int column, bool write_back) {
  const vdb::TVdbFieldDesc& d = t.ColumnDesc(column);
  t.IsNull(record, column);
  t.FindColumn(d.name);
  int64_t i = 0;
  double f = 0;
  std::string s;
  std::u16string w;
  int32_t date = 0, ms = 0;
  vdb::TVdbGuid g;
  switch (d.type) {
    case vdb::kFtFloat:
      if (t.GetFloat(record, column, f) >= 0 && write_back) t.SetFloat(record, column, f);
      break;
    case vdb::kFtChar:
    case vdb::kFtString:
      if (t.GetString(record, column, s) >= 0 && write_back) t.SetString(record, column, s);
      // String columns are also read as an integer, so the cross-type getter meets text of every
      // shape.
      t.GetInt(record, column, i);
      break;
    case vdb::kFtWideString:
      if (t.GetWideString(record, column, w) >= 0 && write_back) t.SetWideString(record, column, w);
      break;
    case vdb::kFtDateTime:
      if (t.GetDateTime(record, column, date, ms) >= 0 && write_back)
        t.SetDateTime(record, column, date, ms);
      break;
    case vdb::kFtGuid:
      if (t.GetGuid(record, column, g) >= 0 && write_back) {
        t.SetGuid(record, column, g);
        t.SetGuidText(record, column, vdb::GuidText(g));
      }
      break;
    // Any other type goes through the integer, float and string getters in turn; only the integer
    // value is written back.
    default:
      if (t.GetInt(record, column, i) >= 0 && write_back) t.SetInt(record, column, i);
      t.GetFloat(record, column, f);
      t.GetString(record, column, s);
      break;
  }
  if (write_back && d.nullable()) t.SetNull(record, column);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vdb::fuzz::InstallQuietEnv();
  vdb::fuzz::TMemoryFileSystem fs;
  fs.Put("t.dat", data, size);
  vdb::fuzz::TNullSink sink;
  TVdbDataFile t(&fs, &sink);
  t.SetFileName("t.dat");
  // A file whose header does not open ends the run here; nothing below is reached.
  if (t.OpenTable() != 0) return 0;
  t.ReadCounter();
  t.ReadIndexList();
  for (int f = 1; f <= t.field_count(); ++f) t.value_list(f);
  if (t.ReadRecordCount() == 0) {
    std::vector<uint8_t> record(static_cast<size_t>(t.record_size()));
    // Takes the smaller of the stored count and kMaxRecords: a count of 3 reads records 1 to 3.
    const int32_t n = t.record_count() < kMaxRecords ? t.record_count() : kMaxRecords;
    for (int32_t r = 1; r <= n; ++r) {
      // Records are numbered from 1; the first one that fails to read stops the loop, and later
      // records are not tried.
      if (t.ReadRecord(record.data(), r) != 0) break;
      for (int c = 1; c <= t.column_count(); ++c) ReadColumn(t, record.data(), c, r == 1);
      // Only record 1 is written back, after its columns were rewritten, its autoinc assigned and
      // the counter raised from it.
      if (r == 1) {
        t.AssignAutoInc(record.data());
        t.RaiseCounter(record.data());
        t.WriteRecord(record.data(), r);
      }
    }
    // A blank record is appended after the last one; the stored count grows and is written only
    // when that write returns 0.
    t.BlankRecord(record.data());
    if (t.WriteRecord(record.data(), t.record_count() + 1) == 0) {
      t.set_record_count(t.record_count() + 1);
      t.WriteRecordCount();
    }
    t.WriteCounter();
  }
  t.CloseTable();
  return 0;
}
