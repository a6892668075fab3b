// Table data file: header, descriptors, records, counter and index list.
//
// File layout (all integers little-endian):
//   [signature u32 0xFF57AA64, level i16]           levels 2 and 3
//   [language: short string of 3]                   level 3
//   record count i32, record size u16, field count i16 (bit 15 ignored)
//   index list: i16 count (low 4 bits used), then 5 x 13 bytes (level 1) or
//               15 x 45 bytes; level 1 keeps names 6..15 in "<table>.cin"
//   descriptors (46 or 54 bytes each), password (11, scrambled),
//   Enum value lists (21 per name), computations (256 each), ranges (2 x
//   6-byte real or 2 x double), AutoInc block (50-byte indication + i32
//   counter) when there is a stored AutoInc field.
// Records follow the header: record n at header size + (n - 1) x record size,
// passed through the table cipher when a key is set. The counter is the 4
// bytes before record 1.
// Invariants while open: every stored field lies inside the record and is
// wide enough for its type; record_count_ never claims more records than the
// file holds at open time; the header itself is never enciphered.
#include "engine/files/table/data_file.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

#include "engine/files/table/file_codes.h"
#include "engine/files/table/real48.h"
#include "engine/util/byte_order.h"
#include "engine/util/code_pages.h"

namespace vdb {

using namespace le;  // NOLINT(build/namespaces)

namespace fc = file_codes;

namespace {

constexpr int kFloatDisplayWidth = 16;  // precision, when given, in the low 4 bits
constexpr int kAutoIncDisplayWidth = 10;
constexpr int kDefaultDisplayWidth = 2;
constexpr int kPasswordBytes = 11;
constexpr int kValueNameBytes = 21;
constexpr int kComputationBytes = 256;
constexpr int kCinBytes = 130;
// The low file's Read and Write take a uint16_t count, so ReadAt and WriteAt split larger
// transfers into pieces of at most this size.
constexpr int kMaxChunk = 65535;

// Only ASCII letters are folded, unlike ColumnKey, so AddFieldDef's duplicate check treats "Ä" and
// "ä" as different names.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// An index slot is a length byte plus this room: 13 bytes at level 1 and 45 bytes otherwise, as in
// the layout above.
int IndexNameRoom(int level) {
  return level == 1 ? 12 : 44;
}
int IndexSlotBytes(int level) {
  return IndexNameRoom(level) + 1;
}

// Writes a length byte and then the text, cutting the text to room bytes without telling the
// caller. The bytes after the text are left as they were, so every caller here passes a
// zero-filled buffer.
void PutShortString(uint8_t* p, std::string_view s, size_t room) {
  size_t len = std::min(s.size(), room);
  p[0] = static_cast<uint8_t>(len);
  std::memcpy(p + 1, s.data(), len);
}

// False when the length byte exceeds the room.
bool GetShortString(const uint8_t* p, size_t room, std::string& out) {
  // The length byte is accepted only up to room, so a damaged slot fails instead of reading past
  // its end.
  if (p[0] > room) return false;
  out.assign(reinterpret_cast<const char*>(p + 1), p[0]);
  return true;
}

// Blanks and one leading "+" are stripped first because std::from_chars rejects both. Trailing
// text makes the parse fail: " +1.5 " gives 1.5, while "1.5x" fails.
bool ParseNumber(std::string_view s, double& v) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}

// Expects "low;high" and splits at the first ";". "0;100" gives (0, 100), but "1;2;3" fails
// because "2;3" is not a number.
bool ParseRange(const std::string& text, std::pair<double, double>& range) {
  size_t semi = text.find(';');
  if (semi == std::string::npos) return false;
  return ParseNumber(std::string_view(text).substr(0, semi), range.first) &&
         ParseNumber(std::string_view(text).substr(semi + 1), range.second);
}

// Level 1 stores two 6-byte reals; the other levels store two 8-byte doubles.
int RangeBytes(int level) {
  return level == 1 ? 12 : 16;
}

}  // namespace

// Reverses the text and complements each byte. Doing this twice gives back the original, so the
// same function scrambles the password in EncodeHeader and unscrambles it in ReadHeader.
std::string ScramblePassword(std::string_view password) {
  std::string out(password.rbegin(), password.rend());
  for (char& c : out) c = static_cast<char>(~static_cast<uint8_t>(c));
  return out;
}

// def_ starts as an empty definition, so the configuration and definition calls work before any
// file exists.
TVdbDataFile::TVdbDataFile(TnvFileSystem* fs, TVdbErrorSink* sink)
    : fs_(fs), sink_(sink), def_(std::make_shared<Definition>()) {}

TVdbDataFile::~TVdbDataFile() {
  CloseTable();
}

int16_t TVdbDataFile::Fail(int16_t code, const std::string& argument) {
  return ReportTo(sink_, code, argument);
}

// Low-file results pass through unchanged; failures of the kind `code` names
// are reported. A lock conflict is the caller's to handle and not reported.
int16_t TVdbDataFile::LowResult(int16_t r, int16_t code) {
  if (r >= 0) return r;
  if (r == -kLowCannotOpen) ReportTo(sink_, fc::kCannotOpenTable, file_name_);
  if (r == -kLowReadFailed || r == -kLowWriteFailed) ReportTo(sink_, code, file_name_);
  return r;
}

// Reads with key 0, so these bytes bypass the table cipher; this is what keeps the header
// unenciphered. Example: 70000 bytes are read as 65535 and then 4465. The loop stops at the first
// failure.
int16_t TVdbDataFile::ReadAt(int32_t pos, int32_t count, uint8_t* out) {
  while (count > 0) {
    int32_t n = std::min(count, kMaxChunk);
    int16_t r = low_->Read(pos, static_cast<uint16_t>(n), 0, out);
    if (r < 0) return r;
    pos += n;
    out += n;
    count -= n;
  }
  return 0;
}

int16_t TVdbDataFile::WriteAt(int32_t pos, int32_t count, const uint8_t* data) {
  while (count > 0) {
    int32_t n = std::min(count, kMaxChunk);
    int16_t r = low_->Write(pos, static_cast<uint16_t>(n), 0, data);
    if (r < 0) {
      // A lock conflict leaves the table usable. Any other failure sets write_failed_, which makes
      // CheckWritable refuse every later write until the table is closed or reopened.
      if (r != -kLowLocked) write_failed_ = true;
      return r;
    }
    pos += n;
    data += n;
    count -= n;
  }
  return 0;
}

int16_t TVdbDataFile::CheckWritable() {
  // write_failed_ is sticky: once a write has failed, no further write is tried.
  if (low_ == nullptr) return Fail(fc::kWriteError);
  if (write_failed_) return Fail(fc::kWriteError);
  // Not every file system refuses a write through a handle opened for
  // reading (a container does not): the table does.
  if (!low_->written_to()) return Fail(fc::kWriteError);
  return 0;
}

// Level 1 starts with the record count. Levels 2 and 3 first carry the 4-byte signature and the
// 2-byte level (offset 6), and level 3 adds the 4-byte language (offset 10).
int32_t TVdbDataFile::RecordCountOffset() const {
  switch (def_->level) {
    case 1:
      return 0;
    case 2:
      return 6;
    default:
      return 10;
  }
}

// Swaps the last extension for ".cin", or appends it when there is none. A dot before the last
// separator does not count: "data/cust.dat" gives "data/cust.cin", and "dir.v1/cust" gives
// "dir.v1/cust.cin".
std::string TVdbDataFile::CinName() const {
  size_t cut = file_name_.find_last_of("\\/");
  size_t dot = file_name_.rfind('.');
  if (dot == std::string::npos || (cut != std::string::npos && dot < cut))
    return file_name_ + ".cin";
  return file_name_.substr(0, dot) + ".cin";
}

// ---------------------------------------------------------------------------
// Configuration

void TVdbDataFile::SetLevel(int level) {
  // Drops any open table together with its whole definition. A level outside 1..3 falls back to 3,
  // so SetLevel(0) defines a level-3 table.
  CloseTable();
  def_ = std::make_shared<Definition>();
  def_->level = (level >= 1 && level <= 3) ? level : 3;
  counter_ = 0;
}

int16_t TVdbDataFile::SetLanguage(const std::string& code) {
  if (code.size() > kMaxLanguage) return Fail(fc::kInvalidStructure);
  def_->language = code;
  return 0;
}

int16_t TVdbDataFile::SetPassword(const std::string& password) {
  if (password.size() > kMaxPassword) return Fail(fc::kInvalidStructure);
  def_->password = password;
  return 0;
}

void TVdbDataFile::SetIndication(const std::array<uint8_t, kIndicationSize>& indication) {
  def_->indication = indication;
}

// Fields are numbered from 1. A field without a list gets a shared empty vector instead of a new
// entry in the map.
const std::vector<std::string>& TVdbDataFile::value_list(int field) const {
  static const std::vector<std::string> kNone;
  auto it = def_->value_lists.find(field);
  return it == def_->value_lists.end() ? kNone : it->second;
}

// ---------------------------------------------------------------------------
// Defining a table

int16_t TVdbDataFile::AddFieldDef(const std::string& name, int type, const std::string& param,
                                  const std::string& list_or_target, uint8_t flags,
                                  int32_t size_or_start) {
  // Every check comes before the first change to the definition, so a call that fails leaves the
  // definition as it was. Fields are numbered from 1 in the order they are added.
  Definition& D = *def_;
  if (D.fields.size() >= kMaxTableFields) return Fail(fc::kTooManyColumns);
  // Types 14 and 15 are refused like values beyond kFtLast.
  if (type < 0 || type > kFtLast || type == 14 || type == 15)
    return Fail(fc::kUnknownFieldType, name);
  const uint8_t t = static_cast<uint8_t>(type);
  // A string or wide string must have 1 to 255 characters.
  if (t == kFtString || t == kFtWideString) {
    if (size_or_start == 0) return Fail(fc::kZeroFieldSize, name);
    if (size_or_start < 0 || size_or_start >= 256) return Fail(fc::kInvalidStructure);
  }
  if (!TypeAllowedAtLevel(t, D.level)) return Fail(fc::kInvalidStructure);
  if (t == kFtLink && D.link_fields >= 9) return Fail(fc::kTooManyLinks);
  if (t == kFtAutoInc) {
    if (param.empty()) return Fail(fc::kNoIndication, name);
    for (const TVdbFieldDesc& f : D.fields)
      if (f.type == kFtAutoInc) return Fail(fc::kSecondAutoInc);
  }

  TVdbFieldDesc d;
  d.layout_col = 1;
  d.layout_row = static_cast<uint8_t>(D.fields.size() + 1);
  d.type = t;
  // Only the low 4 flag bits are kept, and the nullable bit is dropped for types that cannot be
  // null.
  d.flags = flags & 0x0F;
  if (!TypeCanBeNull(t)) d.flags &= static_cast<uint8_t>(~kFieldNullable);
  const bool nullable = d.nullable();
  // At levels below 3, link and relation names get less room. The target in parentheses counts
  // toward that room: name "Cust" with target "Customers" becomes "Cust(Customers)" before it is
  // cut.
  size_t room =
      (D.level < 3 && (t == kFtLink || t == kFtRelation)) ? kMaxLinkFieldNameOld : kMaxFieldName;
  d.name = name;
  if (t == kFtLink || t == kFtRelation) d.name += "(" + list_or_target + ")";
  if (d.name.size() > room) d.name.resize(room);
  // Names are compared after truncation, ignoring ASCII case. Two long names that agree in their
  // first room characters therefore clash.
  for (const TVdbFieldDesc& f : D.fields)
    if (Upper(f.name) == Upper(d.name)) return Fail(fc::kInvalidStructure);

  std::vector<std::string> values;
  std::pair<double, double> range{};
  if (d.flags & kFieldHasRange) {
    if (!ParseRange(param, range)) return Fail(fc::kInvalidRange, name);
    // Level 1 keeps ranges as 6-byte reals, so both bounds are converted as a trial here. This way
    // a bound that format cannot hold is refused before anything is stored.
    if (D.level == 1) {
      uint8_t probe[6];
      if (!DoubleToReal48(range.first, probe) || !DoubleToReal48(range.second, probe))
        return Fail(fc::kInvalidRange, name);
    }
  }

  // Nullable types get a size_less_one one larger than non-nullable ones; CheckFieldSizes also
  // expects one more byte for a nullable field.
  const int value = ValueSize(t, D.level);
  int32_t start = 0;
  switch (t) {
    case kFtString:
      // The record keeps a string's length in its first byte, and PlausibleRecord checks that byte
      // against size_less_one.
      d.size_less_one = static_cast<uint16_t>(size_or_start);
      d.display_width = static_cast<uint16_t>(std::min(size_or_start, kMaxFieldName));
      break;
    case kFtWideString:
      // Example: a wide string of 10 characters gets 2 x 10 + 1 = 21.
      d.size_less_one = static_cast<uint16_t>(2 * size_or_start + 1);
      d.display_width = static_cast<uint16_t>(std::min(size_or_start, kMaxFieldName));
      break;
    case kFtFloat:
      d.size_less_one = static_cast<uint16_t>(nullable ? value : value - 1);
      d.display_width = kFloatDisplayWidth;
      // A precision of 1..15 is ORed into the low 4 bits: 2 gives 16 | 2 = 18. Any other value
      // keeps plain 16.
      if (size_or_start > 0 && size_or_start < 16) d.display_width |= size_or_start;
      break;
    case kFtEnum: {
      d.size_less_one = nullable ? 1 : 0;
      size_t pos = 0;
      // Splits the list at commas. Each value is cut to kMaxEnumName, at most kMaxEnumValues
      // values are kept, and empty values stay: "a,,b" gives three values, while an empty list
      // gives none.
      while (!list_or_target.empty() && values.size() < kMaxEnumValues) {
        size_t comma = list_or_target.find(',', pos);
        std::string v = list_or_target.substr(
            pos, comma == std::string::npos ? std::string::npos : comma - pos);
        if (v.size() > kMaxEnumName) v.resize(kMaxEnumName);
        values.push_back(v);
        if (comma == std::string::npos) break;
        pos = comma + 1;
      }
      // The value count sits in the low 4 bits, which EncodeHeader and ReadHeader use to size the
      // value list. Example: three values give 0xF3.
      d.display_width = static_cast<uint16_t>(0xF0 | values.size());
      break;
    }
    case kFtAutoInc:
      d.size_less_one = static_cast<uint16_t>(nullable ? value : value - 1);
      // A negative size_or_start means no display width and a counter starting at 1. Otherwise the
      // counter starts at size_or_start, so 100 makes the first assigned value 100.
      d.display_width = size_or_start >= 0 ? kAutoIncDisplayWidth : 0;
      start = size_or_start >= 0 ? size_or_start : 1;
      break;
    case kFtLink:
      d.size_less_one = static_cast<uint16_t>(value - 1);
      d.display_width = 1;
      break;
    case kFtRelation:
      d.size_less_one = 0;
      d.display_width = 0;
      break;
    default:
      d.size_less_one = static_cast<uint16_t>(nullable ? value : value - 1);
      d.display_width = kDefaultDisplayWidth;
      break;
  }

  // A field that is not stored adds nothing to the record, except a relation, which adds one byte.
  int added = d.stored() ? d.storage() : (t == kFtRelation ? 1 : 0);
  if (D.record_size + added > kMaxRecordSize) return Fail(fc::kTooManyColumns);

  // Nothing can fail from here on.
  D.record_size += added;
  D.fields.push_back(d);
  const int number = static_cast<int>(D.fields.size());
  if (t == kFtLink) ++D.link_fields;
  if (t == kFtMemo) D.has_memo = true;
  if (t == kFtBlob || t == kFtWideMemo) D.has_blob = true;
  // Value lists, computations and ranges are keyed by the 1-based field number, which EncodeHeader
  // and value_list look up.
  if (t == kFtEnum) D.value_lists[number] = values;
  if (d.flags & kFieldComputed)
    D.computations[number] = param.substr(0, std::min<size_t>(param.size(), kMaxComputation));
  if (d.flags & kFieldHasRange) D.ranges[number] = range;
  if (t == kFtAutoInc) {
    // initial_counter lets CreateTable restart from the same value. Only a stored AutoInc field
    // sets autoinc_field, and autoinc_field decides whether the header carries the indication and
    // counter block.
    D.indication_text = param;
    counter_ = start;
    D.initial_counter = start;
    if (d.stored()) D.autoinc_field = number;
  }
  // The columns are known while the table is defined, so that texts over
  // them (the indication) compile before the file exists.
  BuildColumns();
  return 0;
}

// Works out the full size first and then fills the buffer in order through grow. The order of
// sections must match ReadHeader exactly. At level 1, names, value lists, computations and index
// names are written in the OEM code page.
std::vector<uint8_t> TVdbDataFile::EncodeHeader() const {
  const Definition& D = *def_;
  const bool oem = D.level == 1;
  auto text = [oem](const std::string& s) { return oem ? AnsiToOem(s) : s; };
  // 6 bytes for signature and level, 4 for the language, and 8 for record count, record size and
  // field count.
  size_t total = (D.level >= 2 ? 6 : 0) + (D.level >= 3 ? 4 : 0) + 8 + IndexListSize() +
                 D.fields.size() * DescriptorSize(D.level) + kPasswordBytes;
  for (const TVdbFieldDesc& f : D.fields) {
    // Each enum field takes one 21-byte slot per value, with the count taken from the low 4 bits
    // of display_width.
    if (f.type == kFtEnum) total += (f.display_width & 0x0F) * kValueNameBytes;
    if (f.flags & kFieldComputed) total += kComputationBytes;
    if (f.flags & kFieldHasRange) total += RangeBytes(D.level);
  }
  if (D.autoinc_field > 0) total += kIndicationSize + 4;
  std::vector<uint8_t> h(total, 0);
  size_t used = 0;
  // grow does no bounds check. It relies on the size computed above matching exactly what is
  // written below.
  auto grow = [&h, &used](size_t n) {
    uint8_t* p = h.data() + used;
    used += n;
    return p;
  };
  if (D.level >= 2) {
    PutU32(grow(4), kTableSignature);
    PutI16(grow(2), static_cast<int16_t>(D.level));
  }
  if (D.level >= 3) PutShortString(grow(4), D.language, kMaxLanguage);
  PutI32(grow(4), record_count_);
  PutU16(grow(2), static_cast<uint16_t>(D.record_size));
  PutI16(grow(2), static_cast<int16_t>(D.fields.size()));
  {
    uint8_t* list = grow(IndexListSize());
    // The full index count is written, but level 1 has only 5 slots in the header. CreateTable
    // writes the remaining names to the ".cin" file through WriteIndexList.
    int in_header = D.level == 1 ? 5 : kMaxTableIndexes;
    PutI16(list, static_cast<int16_t>(D.index_names.size()));
    for (int i = 0; i < static_cast<int>(D.index_names.size()) && i < in_header; ++i)
      PutShortString(list + 2 + i * IndexSlotBytes(D.level), text(D.index_names[i]),
                     IndexNameRoom(D.level));
  }
  for (const TVdbFieldDesc& f : D.fields) {
    TVdbFieldDesc stored = f;
    stored.name = text(f.name);
    EncodeDescriptor(stored, D.level, grow(DescriptorSize(D.level)));
  }
  PutShortString(grow(kPasswordBytes), ScramblePassword(D.password), kMaxPassword);
  for (size_t i = 0; i < D.fields.size(); ++i) {
    if (D.fields[i].type != kFtEnum) continue;
    int n = D.fields[i].display_width & 0x0F;
    const std::vector<std::string>& values = value_list(static_cast<int>(i + 1));
    for (int k = 0; k < n; ++k) {
      // Missing values are written as empty strings, so the slot count still matches the count
      // bits.
      std::string v = k < static_cast<int>(values.size()) ? values[k] : std::string();
      PutShortString(grow(kValueNameBytes), text(v), kMaxEnumName);
    }
  }
  for (size_t i = 0; i < D.fields.size(); ++i) {
    if (!(D.fields[i].flags & kFieldComputed)) continue;
    auto it = D.computations.find(static_cast<int>(i + 1));
    PutShortString(grow(kComputationBytes), text(it == D.computations.end() ? "" : it->second),
                   kMaxComputation);
  }
  for (size_t i = 0; i < D.fields.size(); ++i) {
    if (!(D.fields[i].flags & kFieldHasRange)) continue;
    auto it = D.ranges.find(static_cast<int>(i + 1));
    // A range flag without a stored range writes 0 and 0.
    std::pair<double, double> r = it == D.ranges.end() ? std::pair{0.0, 0.0} : it->second;
    uint8_t* p = grow(RangeBytes(D.level));
    if (oem) {
      DoubleToReal48(r.first, p);
      DoubleToReal48(r.second, p + 6);
    } else {
      PutF64(p, r.first);
      PutF64(p + 8, r.second);
    }
  }
  if (D.autoinc_field > 0) {
    std::copy(D.indication.begin(), D.indication.end(), grow(kIndicationSize));
    // The counter comes last in the header, which is why ReadCounter and WriteCounter use
    // header_size - 4.
    PutI32(grow(4), counter_);
  }
  return h;
}

// Refuses an open table, an empty definition or an existing file. It then creates the file, writes
// the header and records its size. At level 1 with more than 5 index names, it also writes the
// ".cin" file.
int16_t TVdbDataFile::CreateTable() {
  if (is_open()) return Fail(fc::kInvalidStructure);
  if (def_->fields.empty() || def_->record_size == 0) return Fail(fc::kInvalidStructure);
  if (fs_->FileExists(file_name_)) return Fail(fc::kTableExists);
  auto low = std::make_shared<TVdbLowFile>(fs_);
  if (low->Create(file_name_, mode_) < 0) return Fail(fc::kWriteError);
  low_ = low;
  owner_ = true;
  write_failed_ = false;
  record_count_ = 0;
  // A new table always starts its counter from the start value given to AddFieldDef.
  counter_ = def_->autoinc_field > 0 ? def_->initial_counter : 0;
  std::vector<uint8_t> header = EncodeHeader();
  def_->header_size = static_cast<int32_t>(header.size());
  int16_t r = WriteAt(0, static_cast<int32_t>(header.size()), header.data());
  if (r == 0 && def_->level == 1 && def_->index_names.size() > 5) r = WriteIndexList();
  if (r < 0) {
    LowResult(r, fc::kWriteError);
    // CloseTable also replaces a definition that has fields, so after a failed create the table
    // must be defined again.
    CloseTable();
    return r;
  }
  BuildColumns();
  buffer_.assign(def_->record_size, 0);
  cache_.Reset(def_->record_size);
  // 0 here means no record is current.
  current_record_ = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Opening

int16_t TVdbDataFile::OpenTable() {
  // file_name_ and mode_ survive CloseTable, so they select the file to open. Any failure in
  // ReadHeader closes the table again.
  CloseTable();
  auto low = std::make_shared<TVdbLowFile>(fs_);
  if (low->Open(file_name_, mode_) < 0) return Fail(fc::kNotFoundOrDenied);
  low_ = low;
  owner_ = true;
  write_failed_ = false;
  int16_t r = ReadHeader();
  if (r < 0) {
    CloseTable();
    return r;
  }
  return 0;
}

// def_ is replaced at once, so on failure it holds a partial definition until OpenTable closes the
// table. The read lambda advances pos only on success, so pos ends at the header size.
int16_t TVdbDataFile::ReadHeader() {
  auto def = std::make_shared<Definition>();
  def_ = def;
  Definition& D = *def;
  int32_t pos = 0;
  uint8_t b[16];
  auto read = [&](int32_t count, uint8_t* out) {
    int16_t r = ReadAt(pos, count, out);
    if (r == 0) pos += count;
    return r;
  };

  // Signature, level, language, record count.
  if (read(4, b) < 0) return Fail(fc::kReadError);
  // Without the signature the file is level 1, and those first 4 bytes already are the record
  // count.
  if (GetU32(b) == kTableSignature) {
    if (read(2, b) < 0) return Fail(fc::kReadError);
    D.level = GetI16(b);
    if (D.level != 2 && D.level != 3) return Fail(fc::kReadError);
    if (D.level == 3) {
      if (read(4, b) < 0 || !GetShortString(b, kMaxLanguage, D.language))
        return Fail(fc::kReadError);
    }
    if (read(4, b) < 0) return Fail(fc::kReadError);
    record_count_ = GetI32(b);
  } else {
    D.level = 1;
    record_count_ = GetI32(b);
  }

  if (read(4, b) < 0) return Fail(fc::kReadError);
  D.record_size = GetU16(b);
  // Bit 15 is masked off: 0x8003 reads as 3 fields.
  int field_count = GetU16(b + 2) & 0x7FFF;
  if (field_count == 0 || field_count > kMaxTableFields || D.record_size == 0 ||
      D.record_size > kMaxRecordSize)
    return Fail(fc::kReadError);

  // ReadIndexList reads at IndexListOffset() by itself and reports its own error, so pos is moved
  // past the list separately.
  if (ReadIndexList() < 0) return -fc::kCannotOpenTable;
  pos += IndexListSize();

  const int desc_size = DescriptorSize(D.level);
  std::vector<uint8_t> descs(static_cast<size_t>(field_count) * desc_size);
  if (read(static_cast<int32_t>(descs.size()), descs.data()) < 0) return Fail(fc::kReadError);
  D.fields.resize(field_count);
  for (int i = 0; i < field_count; ++i) {
    if (!DecodeDescriptor(&descs[static_cast<size_t>(i) * desc_size], D.level, D.fields[i]))
      return Fail(fc::kReadError);
    TVdbFieldDesc& f = D.fields[i];
    // The nullable bit is cleared for types that cannot be null, as AddFieldDef does.
    if (!TypeCanBeNull(f.type)) f.flags &= static_cast<uint8_t>(~kFieldNullable);
  }

  uint8_t pw[kPasswordBytes];
  std::string scrambled;
  if (read(kPasswordBytes, pw) < 0 || !GetShortString(pw, kMaxPassword, scrambled))
    return Fail(fc::kReadError);

  for (int i = 0; i < field_count; ++i) {
    if (D.fields[i].type != kFtEnum) continue;
    int n = D.fields[i].display_width & 0x0F;
    std::vector<uint8_t> raw(static_cast<size_t>(n) * kValueNameBytes);
    if (read(static_cast<int32_t>(raw.size()), raw.data()) < 0) return Fail(fc::kReadError);
    std::vector<std::string>& values = D.value_lists[i + 1];
    values.resize(n);
    for (int k = 0; k < n; ++k)
      if (!GetShortString(&raw[static_cast<size_t>(k) * kValueNameBytes], kMaxEnumName, values[k]))
        return Fail(fc::kReadError);
  }
  for (int i = 0; i < field_count; ++i) {
    if (!(D.fields[i].flags & kFieldComputed)) continue;
    uint8_t raw[kComputationBytes];
    if (read(kComputationBytes, raw) < 0) return Fail(fc::kReadError);
    GetShortString(raw, kMaxComputation, D.computations[i + 1]);
  }
  for (int i = 0; i < field_count; ++i) {
    if (!(D.fields[i].flags & kFieldHasRange)) continue;
    if (read(RangeBytes(D.level), b) < 0) return Fail(fc::kReadError);
    D.ranges[i + 1] = D.level == 1 ? std::pair{Real48ToDouble(b), Real48ToDouble(b + 6)}
                                   : std::pair{GetF64(b), GetF64(b + 8)};
  }

  for (int i = 0; i < field_count; ++i) {
    TVdbFieldDesc& f = D.fields[i];
    switch (f.type) {
      case kFtString:
        // When the display width equals the size, it is recomputed to fit 77 columns. Example:
        // layout_col 1, name "Street" and width 80 give 77 - 1 - 6 = 70. A name that leaves no
        // room gives 1.
        if (f.display_width == f.size_less_one) {
          int room = 77 - f.layout_col - static_cast<int>(f.name.size());
          f.display_width = static_cast<uint16_t>(std::clamp<int>(room, 1, f.display_width));
        }
        break;
      case kFtMemo:
        if (!f.name.empty()) D.has_memo = true;
        break;
      case kFtBlob:
        // A blob with size_less_one above 10 is treated as a string. For example, 11 becomes a
        // string field.
        if (f.size_less_one > 10)
          f.type = kFtString;
        else
          D.has_blob = true;
        break;
      case kFtWideMemo:
        D.has_blob = true;
        break;
      case kFtAutoInc:
        // Only a stored AutoInc field has a block in the header.
        if (f.stored() && D.autoinc_field == 0) D.autoinc_field = i + 1;
        break;
      case kFtLink:
        ++D.link_fields;
        break;
      default:
        break;
    }
  }
  if (D.autoinc_field > 0) {
    uint8_t block[kIndicationSize + 4];
    if (read(sizeof block, block) < 0) return Fail(fc::kReadError);
    std::copy(block, block + kIndicationSize, D.indication.begin());
    counter_ = GetI32(block + kIndicationSize);
  } else {
    counter_ = 0;
  }

  // Level 1 keeps its texts in the OEM code page; they are converted after reading so the rest of
  // the code sees ANSI. ReadIndexList converts the index names.
  if (D.level == 1) {
    for (TVdbFieldDesc& f : D.fields) f.name = OemToAnsi(f.name);
    for (auto& [n, values] : D.value_lists)
      for (std::string& v : values) v = OemToAnsi(v);
    for (auto& [n, text] : D.computations) text = OemToAnsi(text);
  }

  D.header_size = pos;
  if (int16_t r = CheckFieldSizes(); r < 0) return r;

  int32_t size = low_->Size();
  if (size < 0) return Fail(fc::kReadError);
  // Counts whole records after the header. Example: file size 1000, header 200 and record size 30
  // give 800 / 30 = 26. The corrected count is written back only when the low two bits of mode_
  // are set.
  int32_t available = std::max<int32_t>(0, (size - D.header_size) / D.record_size);
  if (record_count_ > available) {
    record_count_ = available;
    if ((mode_ & 3) != 0 && WriteRecordCount() < 0) return -fc::kWriteError;
  }

  BuildColumns();
  // Applying the scramble again restores the plain password.
  D.password = ScramblePassword(scrambled);
  buffer_.assign(D.record_size, 0);
  cache_.Reset(D.record_size);
  current_record_ = 0;

  // The first record is read through key_. A wrong key turns its bytes into values PlausibleRecord
  // rejects, reported as kWrongKey. A table with no records cannot detect a wrong key.
  if (record_count_ > 0) {
    std::vector<uint8_t> first(D.record_size);
    if (low_->Read(D.header_size, static_cast<uint16_t>(D.record_size), key_, first.data()) < 0 ||
        !PlausibleRecord(first.data()))
      return Fail(fc::kWrongKey);
    cache_.Put(1, first.data());
  }
  return 0;
}

// Every stored field must lie inside the record and be wide enough for its
// type, or the getters would read past it.
int16_t TVdbDataFile::CheckFieldSizes() {
  // Wide strings need only 2 bytes. Every other stored type needs its value size plus one byte
  // when nullable, and the running sum must stay within record_size.
  const Definition& D = *def_;
  int offset = 0;
  for (const TVdbFieldDesc& f : D.fields) {
    if (!f.stored()) continue;
    if (f.type > kFtLast || f.type == 14 || f.type == 15) return Fail(fc::kReadError);
    int need = ValueSize(f.type, D.level) + (f.nullable() ? 1 : 0);
    if (f.type == kFtWideString) need = 2;
    if (f.storage() < need) return Fail(fc::kReadError);
    offset += f.storage();
    if (offset > D.record_size) return Fail(fc::kReadError);
  }
  return 0;
}

// Rebuilds the derived tables from fields. Fields that are columns get 1-based column numbers and
// record offsets. field_offset holds -1 for fields that are not stored. The name hash keeps the
// first column under each name.
void TVdbDataFile::BuildColumns() {
  Definition& D = *def_;
  D.column_field.clear();
  D.column_offset.clear();
  D.field_offset.clear();
  D.hash.Clear();
  int offset = 0;
  for (size_t i = 0; i < D.fields.size(); ++i) {
    const TVdbFieldDesc& f = D.fields[i];
    if (f.is_column()) {
      D.column_field.push_back(static_cast<int>(i + 1));
      D.column_offset.push_back(offset);
      D.hash.Add(f.name, static_cast<int>(D.column_field.size()));
    }
    D.field_offset.push_back(f.stored() ? offset : -1);
    if (f.stored()) offset += f.storage();
  }
}

// Example: a stored field of 5 bytes, then a field that is not stored, then a third field: the
// third field's offset is 5.
int TVdbDataFile::FieldOffset(int n) const {
  const Definition& D = *def_;
  if (n < 1 || n > static_cast<int>(D.fields.size())) return -1;
  // Fields being defined have no table yet.
  if (D.field_offset.size() == D.fields.size()) return D.field_offset[static_cast<size_t>(n - 1)];
  int offset = 0;
  for (int f = 1; f < n; ++f)
    if (D.fields[static_cast<size_t>(f - 1)].stored())
      offset += D.fields[static_cast<size_t>(f - 1)].storage();
  return D.fields[static_cast<size_t>(n - 1)].stored() ? offset : -1;
}

// Checks three things: a string's length byte is within its size, an enum byte is at most
// kMaxEnumValues, and a link value is not negative.
bool TVdbDataFile::PlausibleRecord(const uint8_t* record) const {
  for (size_t c = 0; c < def_->column_field.size(); ++c) {
    const TVdbFieldDesc& f = def_->fields[def_->column_field[c] - 1];
    const uint8_t* p = record + def_->column_offset[c];
    if (!f.stored()) continue;
    if (f.type == kFtString && p[0] > f.size_less_one) return false;
    if (f.type == kFtEnum && p[0] > kMaxEnumValues) return false;
    if (f.type == kFtLink && GetI32(p) < 0) return false;
  }
  return true;
}

// Shares the base's definition and file through shared_ptr but does not own the file, so closing
// this table leaves the base open. Counts and counter are copied once; the buffer and cache are
// its own.
int16_t TVdbDataFile::OpenShared(TVdbDataFile& base) {
  CloseTable();
  if (!base.is_open()) return Fail(fc::kCannotOpenTable);
  file_name_ = base.file_name_;
  mode_ = base.mode_;
  key_ = base.key_;
  def_ = base.def_;
  low_ = base.low_;
  owner_ = false;
  write_failed_ = false;
  record_count_ = base.record_count_;
  counter_ = base.counter_;
  buffer_.assign(def_->record_size, 0);
  cache_.Reset(def_->record_size);
  current_record_ = 0;
  return 0;
}

void TVdbDataFile::CloseTable() {
  if (low_ != nullptr && owner_) low_->Close();
  low_.reset();
  owner_ = false;
  write_failed_ = false;
  // A definition that has fields, or is shared with another table, is replaced by a new one that
  // keeps only the level. Shared definitions are never cleared in place. An unshared empty
  // definition is kept together with its language, password and index names.
  if (def_ == nullptr || !def_->fields.empty() || def_.use_count() > 1) {
    int level = def_ != nullptr ? def_->level : 3;
    def_ = std::make_shared<Definition>();
    def_->level = level;
  }
  buffer_.clear();
  cache_.Reset(0);
  record_count_ = 0;
  current_record_ = 0;
}

// ---------------------------------------------------------------------------
// Records

void TVdbDataFile::BlankRecord(uint8_t* record) const {
  std::fill(record, record + def_->record_size, uint8_t{0});
}

int16_t TVdbDataFile::ReadRecord(uint8_t* buffer, int32_t n) {
  if (low_ == nullptr || n < 1) return Fail(fc::kReadError);
  // Example: header 200, record size 30 and record 3 give 200 + 2 x 30 = 260. The sum is done in
  // 64 bits so that a position beyond INT32_MAX is refused.
  int64_t pos = def_->header_size + int64_t{n - 1} * def_->record_size;
  if (pos + def_->record_size > INT32_MAX) return Fail(fc::kReadError);
  // The cache is tried first. Records read from the file are deciphered with key_ and then cached.
  if (cache_.Get(n, buffer)) return 0;
  int16_t r =
      low_->Read(static_cast<int32_t>(pos), static_cast<uint16_t>(def_->record_size), key_, buffer);
  if (r < 0) return LowResult(r, fc::kReadError);
  cache_.Put(n, buffer);
  return 0;
}

// The cache is updated only after the file write succeeds, so it never holds a record the file
// lacks.
int16_t TVdbDataFile::WriteRecord(const uint8_t* buffer, int32_t n) {
  if (int16_t r = CheckWritable(); r < 0) return r;
  if (n < 1) return Fail(fc::kWriteError);
  int64_t pos = def_->header_size + int64_t{n - 1} * def_->record_size;
  if (pos + def_->record_size > INT32_MAX) return Fail(fc::kWriteError);
  int16_t r = low_->Write(static_cast<int32_t>(pos), static_cast<uint16_t>(def_->record_size), key_,
                          buffer);
  if (r < 0) {
    if (r != -kLowLocked) write_failed_ = true;
    return LowResult(r, fc::kWriteError);
  }
  cache_.Put(n, buffer);
  return 0;
}

int16_t TVdbDataFile::ReadRecordCount() {
  if (low_ == nullptr) return Fail(fc::kReadError);
  uint8_t b[4];
  // The record count is read again from the file through ReadAt, without the cipher.
  int16_t r = ReadAt(RecordCountOffset(), 4, b);
  if (r < 0) return LowResult(r, fc::kReadError);
  record_count_ = GetI32(b);
  return 0;
}

int16_t TVdbDataFile::WriteRecordCount() {
  if (int16_t r = CheckWritable(); r < 0) return r;
  uint8_t b[4];
  PutI32(b, record_count_);
  int16_t r = WriteAt(RecordCountOffset(), 4, b);
  return r < 0 ? LowResult(r, fc::kWriteError) : 0;
}

int16_t TVdbDataFile::TruncateToRecordCount() {
  if (int16_t r = CheckWritable(); r < 0) return r;
  // Size = header + count x record size, with a negative count treated as 0. Cache entries past
  // the new end are dropped. Any truncate failure, even a lock conflict, marks the table as
  // failed.
  int64_t size =
      def_->header_size + int64_t{std::max<int32_t>(record_count_, 0)} * def_->record_size;
  if (size > INT32_MAX) return Fail(fc::kWriteError);
  int16_t r = low_->Truncate(static_cast<int32_t>(size));
  if (r < 0) {
    write_failed_ = true;
    return LowResult(r, fc::kWriteError);
  }
  cache_.DropFrom(std::max<int32_t>(record_count_, 0) + 1);
  return 0;
}

// ---------------------------------------------------------------------------
// AutoInc

bool TVdbDataFile::AutoIncValue(const uint8_t* record, int32_t& value) const {
  if (def_->autoinc_field <= 0) return false;
  int offset = 0;
  for (int i = 0; i < def_->autoinc_field - 1; ++i)
    if (def_->fields[i].stored()) offset += def_->fields[i].storage();
  value = GetI32(record + offset);
  return true;
}

int16_t TVdbDataFile::ReadCounter() {
  if (def_->autoinc_field <= 0) {
    counter_ = 0;
    return 0;
  }
  if (low_ == nullptr) return Fail(fc::kReadError);
  uint8_t b[4];
  int16_t r = ReadAt(def_->header_size - 4, 4, b);
  if (r < 0) return LowResult(r, fc::kReadError);
  counter_ = GetI32(b);
  return 0;
}

int16_t TVdbDataFile::WriteCounter() {
  if (def_->autoinc_field <= 0) return 0;
  if (int16_t r = CheckWritable(); r < 0) return r;
  uint8_t b[4];
  PutI32(b, counter_);
  int16_t r = WriteAt(def_->header_size - 4, 4, b);
  return r < 0 ? LowResult(r, fc::kWriteError) : 0;
}

// Reads the counter from the file first. A value already in the record at or above it moves the
// counter up. Example: file 7 and record 0 assign 7 and write 8; record 10 assigns 10 and writes
// 11.
int16_t TVdbDataFile::AssignAutoInc(uint8_t* record) {
  if (def_->autoinc_field <= 0) return 0;
  if (record == nullptr) record = buffer_.data();
  if (int16_t r = ReadCounter(); r < 0) return r;
  int32_t value = 0;
  AutoIncValue(record, value);
  if (value >= counter_) counter_ = value;
  // INT32_MAX is refused because the increment below would overflow.
  if (counter_ == INT32_MAX) return Fail(fc::kRangeOverflow);
  int offset = 0;
  for (int i = 0; i < def_->autoinc_field - 1; ++i)
    if (def_->fields[i].stored()) offset += def_->fields[i].storage();
  const TVdbFieldDesc& f = def_->fields[def_->autoinc_field - 1];
  const int32_t assigned = counter_;
  ++counter_;
  // A value the file's counter does not cover would be handed out again:
  // the record gets it only once the counter is written.
  if (int16_t r = WriteCounter(); r < 0) {
    counter_ = assigned;
    return r;
  }
  PutI32(record + offset, assigned);
  MarkValue(record, f, offset, true);
  return 0;
}

// Uses the in-memory counter without reading the file. Example: counter 5 and record value 9 give
// 10, while value 3 changes nothing.
int16_t TVdbDataFile::RaiseCounter(const uint8_t* record) {
  if (def_->autoinc_field <= 0) return 0;
  if (record == nullptr) record = buffer_.data();
  int32_t value = 0;
  AutoIncValue(record, value);
  if (value < counter_) return 0;
  if (value == INT32_MAX) return Fail(fc::kRangeOverflow);
  counter_ = value + 1;
  return WriteCounter();
}

// Steps back only when the file's counter still equals the in-memory one, so a value handed out in
// the meantime is never returned. Example: memory 8 and file 8 give 7; file 9 leaves 9.
int16_t TVdbDataFile::UndoAutoInc() {
  if (def_->autoinc_field <= 0) return 0;
  int32_t in_memory = counter_;
  if (int16_t r = ReadCounter(); r < 0) return r;
  if (counter_ != in_memory || counter_ == INT32_MIN) return 0;
  --counter_;
  return WriteCounter();
}

// ---------------------------------------------------------------------------
// Index list

int16_t TVdbDataFile::SetIndexNames(const std::vector<std::string>& names) {
  // Each name needs 1 to room characters. Only the definition changes here; WriteIndexList writes
  // the list to the file.
  if (names.size() > kMaxTableIndexes) return Fail(fc::kTooManyIndexes);
  for (const std::string& n : names)
    if (n.empty() || n.size() > static_cast<size_t>(IndexNameRoom(def_->level)))
      return Fail(fc::kInvalidFileName, n);
  def_->index_names = names;
  return 0;
}

int16_t TVdbDataFile::ReadIndexList() {
  if (low_ == nullptr) return Fail(fc::kCannotOpenTable);
  const int level = def_->level;
  std::vector<uint8_t> list(IndexListSize());
  if (ReadAt(IndexListOffset(), IndexListSize(), list.data()) < 0)
    return Fail(fc::kCannotOpenTable);
  // Only the low 4 bits hold the count, so at most 15 names.
  int count = GetI16(list.data()) & 0x0F;
  std::vector<uint8_t> cin;
  // The 130 bytes of the ".cin" file are 10 slots of 13 bytes, one for each name from 6 to 15.
  if (level == 1 && count > 5) {
    TVdbLowFile companion(fs_);
    cin.resize(kCinBytes);
    if (companion.Open(CinName(), mode_) < 0 || companion.Read(0, kCinBytes, 0, cin.data()) < 0)
      return Fail(fc::kCannotOpenTable);
  }
  std::vector<std::string> names(count);
  const int slot = IndexSlotBytes(level);
  for (int i = 0; i < count; ++i) {
    const uint8_t* p = (level == 1 && i >= 5) ? &cin[(i - 5) * slot] : &list[2 + i * slot];
    if (!GetShortString(p, IndexNameRoom(level), names[i])) return Fail(fc::kCannotOpenTable);
    if (level == 1) names[i] = OemToAnsi(names[i]);
  }
  def_->index_names = std::move(names);
  return 0;
}

// The whole list area is rewritten. At level 1, names beyond the fifth go to the ".cin" file,
// which is created when missing; a failure there marks the table as failed.
int16_t TVdbDataFile::WriteIndexList() {
  if (int16_t r = CheckWritable(); r < 0) return r;
  const int level = def_->level;
  const std::vector<std::string>& names = def_->index_names;
  const int slot = IndexSlotBytes(level);
  const int in_header = level == 1 ? 5 : kMaxTableIndexes;
  std::vector<uint8_t> list(IndexListSize(), 0);
  PutI16(list.data(), static_cast<int16_t>(names.size()));
  for (int i = 0; i < static_cast<int>(names.size()) && i < in_header; ++i)
    PutShortString(&list[2 + i * slot], level == 1 ? AnsiToOem(names[i]) : names[i],
                   IndexNameRoom(level));
  int16_t r = WriteAt(IndexListOffset(), IndexListSize(), list.data());
  if (r < 0) return LowResult(r, fc::kWriteError);
  if (level == 1 && names.size() > 5) {
    std::vector<uint8_t> cin(kCinBytes, 0);
    for (size_t i = 5; i < names.size(); ++i)
      PutShortString(&cin[(i - 5) * slot], AnsiToOem(names[i]), IndexNameRoom(level));
    TVdbLowFile companion(fs_);
    int16_t c = fs_->FileExists(CinName()) ? companion.Open(CinName(), mode_)
                                           : companion.Create(CinName(), mode_);
    if (c < 0 || companion.Write(0, kCinBytes, 0, cin.data()) < 0) {
      write_failed_ = true;
      return Fail(fc::kWriteError, CinName());
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Columns

int TVdbDataFile::FindColumn(std::string_view name) const {
  // Returns the column number, or 0 when no column has the name.
  return def_->hash.Find(name);
}

int TVdbDataFile::ColumnField(int column) const {
  // A column outside 1..column_count() gives 0.
  if (column < 1 || column > column_count()) return 0;
  return def_->column_field[column - 1];
}

int TVdbDataFile::ColumnOffset(int column) const {
  if (column < 1 || column > column_count()) return -1;
  return def_->column_offset[column - 1];
}

const TVdbFieldDesc& TVdbDataFile::ColumnDesc(int column) const {
  return def_->fields[ColumnField(column) - 1];
}

}  // namespace vdb
