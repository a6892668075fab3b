// Writes the seed corpora: valid files made by the engine's own create
// functions (a container with a directory and files, tables of the three
// levels, a two-level index, memo and blob files with freed chains) and a
// few texts of the language. Run: fuzz_seeds fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/files/blob/blob_file.h"
#include "engine/files/blob/memo_file.h"
#include "engine/files/container/compound_create.h"
#include "engine/files/container/compound_file_intf.h"
#include "engine/files/index/index_file.h"
#include "engine/files/table/data_file.h"
#include "engine/util/byte_order.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_file_system.h"

namespace {

namespace fs = std::filesystem;
using vdb::fuzz::TMemoryFileSystem;

// Corpus root that main sets before any seed is saved. Every seed lands in g_root/target/name,
// where target names one fuzz target's corpus directory.
fs::path g_root;

// Creates the target directory if needed and overwrites the file. The prefix is written before the
// bytes. Blocks uses it to put one byte, '\0' for memo or '\1' for blob, ahead of the file's
// contents.
void Save(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes,
          const std::string& prefix = "") {
  fs::create_directories(g_root / target);
  std::ofstream out(g_root / target / name, std::ios::binary | std::ios::trunc);
  out << prefix;
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Text goes through Save byte for byte. A 0 byte inside the string is kept, as in the leading
// selector bytes of the expression and range seeds.
void SaveText(const std::string& target, const std::string& name, const std::string& text) {
  Save(target, name, std::vector<uint8_t>(text.begin(), text.end()));
}

// Saves two seeds from one in-memory file. The first is the container exactly as
// CreateCompoundFile left it. The second is taken after a subdirectory and two small files were
// added and Close ran.
bool Container() {
  TMemoryFileSystem os;
  // A nonzero result means the container could not be created, and no container seed is written.
  if (vdb::CreateCompoundFile("c.vdbd", &os) != 0) return false;
  Save("container", "empty", os.Get("c.vdbd"));
  vdb::TnvCompoundFileIntf c("c.vdbd");
  c.SetOsFileSystem(&os);
  c.SetShared(false);
  c.Open();
  // The directory is created before the loop, so the second file, \Sub\Settings.dat, has a
  // directory to go into.
  c.CreateDir("\\Sub");
  const std::string note = "ToDo notes\r\n";
  for (const char* name : {"\\ToDoEvents.dat", "\\Sub\\Settings.dat"}) {
    const int32_t h = c.FileCreate(name);
    if (h < 0) return false;
    c.FileWrite(h, note.data(), static_cast<int32_t>(note.size()), 0);
    c.FileClose(h);
  }
  // The bytes are taken only after Close, so the seed holds what closing commits.
  c.Close();
  Save("container", "dir-and-files", os.Get("c.vdbd"));
  return true;
}

// Works in two phases on one memory file system. A scoped TVdbDataFile defines the fields, creates
// t.dat and is destroyed at the closing brace. A second object reopens the file and writes three
// records. Level 1 stores Count as a small int, while levels 2 and 3 use an integer. Only level 3
// adds the Wide, Stamp, Id and Big fields.
bool Table(int level) {
  TMemoryFileSystem os;
  vdb::fuzz::TNullSink sink;
  {
    vdb::TVdbDataFile t(&os, &sink);
    t.SetFileName("t.dat");
    t.SetLevel(level);
    const bool l1 = level == 1;
    if (t.AddFieldDef("RecordId", vdb::kFtAutoInc, "$Title:20", "", 0, 1) != 0) return false;
    t.AddFieldDef("Title", vdb::kFtString, "", "", 0, 20);
    t.AddFieldDef("Kind", vdb::kFtEnum, "", "Task,Recurring,Reminder", 0, 0);
    t.AddFieldDef("Price", vdb::kFtFloat, "0.5;99.25", "", vdb::kFieldHasRange, 2);
    t.AddFieldDef("Due", vdb::kFtDate, "", "", 0, 0);
    t.AddFieldDef("Done", vdb::kFtBoolean, "", "", 0, 0);
    t.AddFieldDef("Notes", vdb::kFtMemo, "", "", 0, 0);
    t.AddFieldDef("Count", l1 ? vdb::kFtSmallInt : vdb::kFtInteger, "", "", 0, 0);
    if (level == 3) {
      t.AddFieldDef("Wide", vdb::kFtWideString, "", "", vdb::kFieldNullable, 8);
      t.AddFieldDef("Stamp", vdb::kFtDateTime, "", "", vdb::kFieldNullable, 0);
      t.AddFieldDef("Id", vdb::kFtGuid, "", "", vdb::kFieldNullable, 0);
      t.AddFieldDef("Big", vdb::kFtLargeInt, "", "", 0, 0);
    }
    t.SetIndexNames({"ByTitle"});
    if (t.CreateTable() != 0) return false;
  }
  vdb::TVdbDataFile t(&os, &sink);
  t.SetFileName("t.dat");
  if (t.OpenTable() != 0) return false;
  // One buffer of the table's record size is reused for every row. BlankRecord resets it before
  // each row.
  std::vector<uint8_t> record(static_cast<size_t>(t.record_size()));
  const char* titles[] = {"Apples", "van ^Gogh", ""};
  // Record r gets title titles[r-1], kind r, price 1.25*r and count 100*r. For example, row 2
  // holds "van ^Gogh", kind 2, price 2.5 and count 200.
  for (int r = 1; r <= 3; ++r) {
    t.BlankRecord(record.data());
    t.AssignAutoInc(record.data());
    t.SetString(record.data(), t.FindColumn("Title"), titles[r - 1]);
    t.SetInt(record.data(), t.FindColumn("Kind"), r);
    t.SetFloat(record.data(), t.FindColumn("Price"), 1.25 * r);
    t.SetInt(record.data(), t.FindColumn("Count"), 100 * r);
    if (level == 3) {
      t.SetWideString(record.data(), t.FindColumn("Wide"), u"\u00e4\u20ac");
      t.SetDateTime(record.data(), t.FindColumn("Stamp"), 20000 + r, 3600000);
      t.SetGuidText(record.data(), t.FindColumn("Id"), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
    }
    // Each record is written at its own number, and the in-memory count is raised along with it.
    // After the loop, WriteRecordCount and WriteCounter store the final count of 3 and the
    // counter.
    if (t.WriteRecord(record.data(), r) != 0) return false;
    t.set_record_count(r);
  }
  t.WriteRecordCount();
  t.WriteCounter();
  t.CloseTable();
  Save("table", "level" + std::to_string(level), os.Get("t.dat"));
  return true;
}

// Orders 8-byte keys by the little-endian int at offset 4 first, then by the int at offset 0. For
// example, keys (1, 37) and (2, 74) compare on 37 < 74, and (3, 10) sorts before both.
bool IntLess(void*, const uint8_t* a, const uint8_t* b, uint8_t) {
  const int32_t va = vdb::le::GetI32(a + 4), vb = vdb::le::GetI32(b + 4);
  if (va != vb) return va < vb;
  return vdb::le::GetI32(a) < vdb::le::GetI32(b);
}

// Inserts key (i, (i*37) % 101) for i from 1 to keys, stopping at the first failed insert. It then
// deletes every seventh key (i = 1, 8, 15, ...) by rebuilding the same key. Called with 300 keys
// for "two-levels" and 5 for "one-page".
bool Index(int keys, const std::string& name) {
  TMemoryFileSystem os;
  vdb::TIndexCallbacks cb;
  cb.key_less = IntLess;
  vdb::TIndexFile f(&os, cb);
  f.SetFileName("", "i.idx");
  vdb::TVdbIndexDescription d;
  d.segments[0] = {1, 4, 9};
  f.SetDescription(d);
  if (f.CreateIndex(4096) != 0) return false;
  uint8_t key[8];
  for (int i = 1; i <= keys; ++i) {
    vdb::le::PutI32(key, i);
    vdb::le::PutI32(key + 4, (i * 37) % 101);
    if (f.InsertKey(key) != 0) return false;
  }
  for (int i = 1; i <= keys; i += 7) {  // some pages go to the free list
    vdb::le::PutI32(key, i);
    vdb::le::PutI32(key + 4, (i * 37) % 101);
    f.DeleteKey(key);
  }
  f.CloseIndex(true);
  Save("index", name, os.Get("i.idx"));
  return true;
}

// File is TVdbMemoFile or TVdbBlobFile. The file is configured, created and opened, and gets three
// values. The first value is then deleted and one more is written. The result is saved with a
// one-byte prefix that tells the two kinds apart.
template <class File>
bool Blocks(const std::string& name, const std::string& ext, char prefix, int32_t block) {
  TMemoryFileSystem os;
  File f(&os);
  f.Configure("t" + ext, 0, vdb::fmOpenReadWrite | vdb::fmShareDenyNone, block);
  if (f.CreateBlockFile() != 0 || f.OpenBlockFile() != 0) return false;
  const int32_t a = f.WriteValue(0, "first line\r\nsecond line");
  const int32_t b = f.WriteValue(0, std::string(600, 'm'));
  f.WriteValue(0, std::string(block - 8, 'x'));  // fills its block exactly
  // a and b are checked only after the third write. A result of 0 or less counts as a failed
  // write, and the seed is dropped.
  if (a <= 0 || b <= 0) return false;
  f.DeleteValue(a);  // a freed chain
  f.WriteValue(0, "after the free");
  f.CloseBlockFile();
  Save("blob", name, os.Get("t" + ext), std::string(1, prefix));
  return true;
}

// Writes the text seeds for the expr and range targets. These seeds do not use the engine, and
// main calls Language even when an engine seed has failed.
void Language() {
  // First byte of an expression seed: bit 0 raw code, bits 1-2 object
  // class, bit 3 index definition, bit 4 variable definition.
  const std::pair<const char*, std::string> exprs[] = {
      {"arith", std::string("\x00", 1) + "(1 + 2) * 3 - 7 div 2 + 7 mod 2"},
      {"strings", std::string("\x00", 1) + "Title + '!' = 'Apples!' and Title[2, 3] = 'ppl'"},
      {"cond",
       std::string("\x00", 1) + "status = 1 and Priority <= 3 or Title like 'A*' and not Done"},
      {"funcs", std::string("\x00", 1) +
                    "Choice(2, 'a', 'b', 'c') + Upper(LTrim('  x')) + Str(Round(2.567; 2))"},
      {"dates", std::string("\x00", 1) + "DueDate >= 01.01.2000 and Start < 12:30"},
      {"enum", std::string("\x00", 1) + "Kind = Recurring or Kind in (Task, Reminder)"},
      {"link", std::string("\x00", 1) + "Category.Name = 'Home' and Categories.Rank > 0"},
      {"select", std::string("\x00", 1) + "Sum(Categories.Rank) + Exists(Categories.Rank >= 3)"},
      {"index-definition", std::string("\x08", 1) + "-DueDate, Title:20"},
      {"variable", std::string("\x10", 1) + "x := Priority * 2"},
      {"german", std::string("\x00", 1) + "status von 1 bis 3 und nicht Title = ''"},
  };
  for (const auto& [name, text] : exprs) SaveText("expr", name, text);

  // First bytes of a range seed: number of key columns - 1, then each
  // column (bit 7 descending), then the condition.
  const std::pair<const char*, std::string> ranges[] = {
      {"equal", std::string("\x00\x01", 2) + "status = 1"},
      {"between", std::string("\x00\x01", 2) + "status von 1 bis 3"},
      {"two", std::string("\x01\x01\x02", 3) + "status = 1 and Priority <= 3"},
      {"like", std::string("\x00\x00", 2) + "Title like 'A*'"},
      {"desc", std::string("\x00\x81", 2) + "status > 1"},
      {"date", std::string("\x00\x04", 2) + "DueDate = 01.01.2000"},
      {"enum", std::string("\x00\x06", 2) + "Kind >= Recurring"},
  };
  for (const auto& [name, text] : ranges) SaveText("range", name, text);
}

}  // namespace

// Takes exactly one argument, the corpus directory. The && chain stops at the first engine seed
// that fails, so later engine seeds are skipped. Exit code 1 reports a failed seed and 2 a usage
// error.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds CORPUS_DIR\n");
    return 2;
  }
  // Installed before any engine call, so engine code that sleeps or asks the time gets TQuietEnv's
  // empty sleep and fixed clock.
  vdb::fuzz::InstallQuietEnv();
  g_root = argv[1];
  bool ok = Container() && Table(1) && Table(2) && Table(3) && Index(300, "two-levels") &&
            Index(5, "one-page") &&
            Blocks<vdb::TVdbMemoFile>("memo", ".mmo", '\0', vdb::TVdbMemoFile::kMemoBlockSize) &&
            Blocks<vdb::TVdbBlobFile>("blob", ".blb", '\1', 512);
  Language();
  std::printf(ok ? "seeds written\n" : "a seed could not be made\n");
  return ok ? 0 : 1;
}
