/*
 * Keeps a session's variables in one numbered table: built-in entries sit at fixed indexes, and
 * AddVariable appends user variables after count_. Frames pushed and popped around calls scope
 * those variables, the registered names and the kept strings. Single variables hold text, a small
 * integer, a double or a handle. Array variables hold flat element bytes, one text per element, or
 * a record list. Both write and read their values through little-endian Put/Get helpers that
 * advance a read pointer only while enough bytes remain. Variable numbers with bit 0x8000 count
 * from the current frame's base, and owned object handles go through release_ when their entry is
 * freed or reassigned.
 */
#include "engine/session/variables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine/session/language_driver.h"

namespace vdb {
namespace {

// Little-endian: the low byte goes first, and bits above the low 16 are dropped.
void PutU16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void PutU32(std::string& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}
// Stores the double's bit pattern as two little-endian 32-bit halves, low half first, so GetF64
// restores it bit for bit.
void PutF64(std::string& out, double d) {
  uint64_t bits;
  static_assert(sizeof bits == sizeof d);
  std::memcpy(&bits, &d, sizeof d);
  PutU32(out, static_cast<uint32_t>(bits));
  PutU32(out, static_cast<uint32_t>(bits >> 32));
}
// Returns false and leaves p and v unchanged when fewer than two bytes remain.
bool GetU16(const uint8_t*& p, const uint8_t* end, uint32_t& v) {
  if (end - p < 2) return false;
  v = p[0] | (p[1] << 8);
  p += 2;
  return true;
}
// If the high half fails after the low half was read, p has already moved two bytes; callers stop
// reading on false.
bool GetU32(const uint8_t*& p, const uint8_t* end, uint32_t& v) {
  uint32_t lo, hi;
  if (!GetU16(p, end, lo) || !GetU16(p, end, hi)) return false;
  v = lo | (hi << 16);
  return true;
}
bool GetF64(const uint8_t*& p, const uint8_t* end, double& d) {
  uint32_t lo, hi;
  if (!GetU32(p, end, lo) || !GetU32(p, end, hi)) return false;
  uint64_t bits = lo | (static_cast<uint64_t>(hi) << 32);
  std::memcpy(&d, &bits, sizeof d);
  return true;
}
// Layout is a 32-bit count of UTF-16 units, then each unit as 16 bits; for example u"ab" gives 02
// 00 00 00 61 00 62 00.
void PutText(std::string& out, const std::u16string& text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  for (char16_t c : text) PutU16(out, c);
}
bool GetText(const uint8_t*& p, const uint8_t* end, std::u16string& text) {
  uint32_t n;
  // The count is checked against the remaining bytes before any unit is read, so an oversized
  // count fails without growing text, and the GetU16 calls in the loop cannot fail.
  if (!GetU32(p, end, n) || static_cast<size_t>(end - p) / 2 < n) return false;
  text.clear();
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t c = 0;
    GetU16(p, end, c);
    text.push_back(static_cast<char16_t>(c));
  }
  return true;
}

}  // namespace

// Names used in error texts. Any code from 1000 up reads as Object, matching how the constructor
// and Assign fold those codes to kVarObject.
const char* TVdbVariables::AssignTypeName(int16_t type) {
  switch (type) {
    case kVarString:
      return "String";
    case kVarFloat:
      return "Real";
    case kVarWideString:
      return "WideString";
    case kVarObject:
      return "Object";
    default:
      return type >= 1000 ? "Object" : "<Unknown type>";
  }
}

namespace {

// Names whose first byte is 240..246 skip case folding in SameName.
bool IsAggregateName(const std::string& name) {
  return !name.empty() && static_cast<uint8_t>(name[0]) >= 240 &&
         static_cast<uint8_t>(name[0]) <= 246;
}

// Only ASCII a-z are upper-cased, so every other byte must match exactly; names of different
// lengths never match.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  if (IsAggregateName(a) || IsAggregateName(b)) return a == b;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Header layout: 16-bit name length, the name bytes, a 16-bit type, then one owner byte.
void TVdbVariable::WriteHeader(std::string& out) const {
  PutU16(out, static_cast<uint32_t>(name_.size()));
  out += name_;
  PutU16(out, static_cast<uint16_t>(type_));
  out.push_back(static_cast<char>(owner_));
}

// Type codes from 1000 up also count as single; the constructor stores them as kVarObject.
bool TVdbSingleVariable::IsSingleType(int16_t type) {
  switch (type) {
    case kVarString:
    case kVarSmallInt:
    case kVarFloat:
    case kVarDefinition:
    case kVarWideString:
    case kVarObject:
    case kVarBitSet:
    case kVarRecordList:
      return true;
    default:
      return type >= 1000;
  }
}

TVdbSingleVariable::TVdbSingleVariable(std::string name, uint8_t owner, int16_t type, int32_t v1,
                                       int32_t v2)
    : TVdbVariable(std::move(name), owner, type >= 1000 ? kVarObject : type),
      value1(v1),
      value2(v2) {
  // The check uses the type as passed rather than the folded one, and an unknown code throws.
  if (!IsSingleType(type))
    throw std::invalid_argument("Invalid variable data type in TVdbSingleVariable.Create");
}

// Reads value1 and value2 as 32-bit values, then a payload chosen by type: text, a 16-bit small
// integer, a 64-bit float, or a 32-bit handle for every other type. The order must stay the same
// as in WriteValue.
bool TVdbSingleVariable::ReadValue(const uint8_t*& p, const uint8_t* end) {
  uint32_t a, b;
  if (!GetU32(p, end, a) || !GetU32(p, end, b)) return false;
  value1 = static_cast<int32_t>(a);
  value2 = static_cast<int32_t>(b);
  switch (Type()) {
    case kVarString:
    case kVarDefinition:
    case kVarWideString:
      return GetText(p, end, text);
    case kVarSmallInt: {
      uint32_t v;
      if (!GetU16(p, end, v)) return false;
      small = static_cast<int16_t>(v);
      return true;
    }
    case kVarFloat:
      return GetF64(p, end, number);
    default: {
      uint32_t v;
      if (!GetU32(p, end, v)) return false;
      handle = static_cast<int32_t>(v);
      return true;
    }
  }
}

void TVdbSingleVariable::WriteValue(std::string& out) const {
  PutU32(out, static_cast<uint32_t>(value1));
  PutU32(out, static_cast<uint32_t>(value2));
  switch (Type()) {
    case kVarString:
    case kVarDefinition:
    case kVarWideString:
      PutText(out, text);
      break;
    case kVarSmallInt:
      PutU16(out, static_cast<uint16_t>(small));
      break;
    case kVarFloat:
      PutF64(out, number);
      break;
    default:
      PutU32(out, static_cast<uint32_t>(handle));
  }
}

// Storage depends on type: one text per element for string arrays, one bit per element rounded up
// to whole bytes for bit sets, nothing for record lists (records_ is filled on read), and
// element_size bytes per element otherwise. For example, bounds {2,3} give 12 elements, which a
// bit set holds in 2 bytes.
TVdbArrayVariable::TVdbArrayVariable(std::string name, uint8_t owner, int16_t type,
                                     std::vector<int32_t> upper_bounds, int32_t element_size)
    : TVdbVariable(std::move(name), owner, type),
      bounds_(std::move(upper_bounds)),
      element_size_(element_size) {
  size_t n = ElementCount();
  if (type == kVarString || type == kVarWideString) {
    texts_.resize(n);
  } else if (type == kVarBitSet) {
    bytes_.resize((n + 7) / 8);
  } else if (type != kVarRecordList) {
    bytes_.resize(n * static_cast<size_t>(element_size_));
  }
}

// Each upper bound b gives b+1 elements, and a negative bound counts as 0, so one element. For
// example, {2,3} gives 3*4 = 12, and an empty bounds list gives 1.
size_t TVdbArrayVariable::ElementCount() const {
  size_t n = 1;
  for (int32_t b : bounds_) n *= static_cast<size_t>(b < 0 ? 0 : b) + 1;
  return n;
}

// Reads every element text first. Then a 32-bit count follows: for record lists, that many 32-bit
// record numbers replace records_. Otherwise it is a byte count that must equal the allocated size
// exactly, or the read fails.
bool TVdbArrayVariable::ReadValue(const uint8_t*& p, const uint8_t* end) {
  for (std::u16string& t : texts_)
    if (!GetText(p, end, t)) return false;
  uint32_t n;
  if (!GetU32(p, end, n)) return false;
  if (Type() == kVarRecordList) {
    records_.clear();
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t v;
      if (!GetU32(p, end, v)) return false;
      records_.push_back(static_cast<int32_t>(v));
    }
    return true;
  }
  if (n != bytes_.size() || static_cast<size_t>(end - p) < n) return false;
  std::copy(p, p + n, bytes_.begin());
  p += n;
  return true;
}

// Writes in ReadValue's order. For types other than record lists the byte count is always written,
// so a string array ends with a count of 0.
void TVdbArrayVariable::WriteValue(std::string& out) const {
  for (const std::u16string& t : texts_) PutText(out, t);
  if (Type() == kVarRecordList) {
    PutU32(out, static_cast<uint32_t>(records_.size()));
    for (int32_t r : records_) PutU32(out, static_cast<uint32_t>(r));
    return;
  }
  PutU32(out, static_cast<uint32_t>(bytes_.size()));
  out.append(bytes_.begin(), bytes_.end());
}

// Creates the built-in entries at their fixed indexes, each with owner 0; entries_ is sized to
// reach index kSysBrowser.
TVdbVariables::TVdbVariables(TVdbErrorSink* sink) : sink_(sink), entries_(kSysBrowser + 1) {
  auto single = [this](int index, const char* name, int16_t type, uint8_t flags) {
    auto v = std::make_unique<TVdbDefVariable>(name, 0, type, 0, 0);
    TVdbDefVariable* raw = v.get();
    entries_[index].variable = std::move(v);
    entries_[index].flags = flags;
    return raw;
  };
  single(1, "T-Eingabe", kVarWideString, 0);
  single(kSysError, "Error", kVarSmallInt, 0);
  // The calls Today() and Now() of the function library.
  single(kSysToday, "today", kVarDefinition, kVarDefined)->text = std::u16string{207, 33};
  single(kSysNow, "now", kVarDefinition, kVarDefined)->text = std::u16string{207, 34};
  single(kSysLine, "Line", kVarFloat, 0);
  single(kSysPage, "Page", kVarFloat, 0);
  std::string dir = ProgramDirectory();
  // Each byte of the directory becomes one UTF-16 unit, with no decoding.
  single(kSysVdbPath, "VDB-Path", kVarWideString, 0)->text.assign(dir.begin(), dir.end());
  single(kSysToMargin, "ToMargin", kVarSmallInt, 0)->small = -2;
  single(kSysBrowser, "SysBrowser", kVarObject, 0);
}

TVdbVariables::~TVdbVariables() {
  for (Entry& e : entries_) FreeEntry(e);
}

// Releases an object handle only when the entry owns it (kVarNotOwned clear), the handle is
// nonzero and a release callback is set. Array entries never release anything. The entry is then
// emptied and its flags cleared.
void TVdbVariables::FreeEntry(Entry& e) {
  if (!e.variable) return;
  auto* single = dynamic_cast<TVdbSingleVariable*>(e.variable.get());
  if (single != nullptr && single->Type() == kVarObject && (e.flags & kVarNotOwned) == 0 &&
      single->handle != 0 && release_) {
    release_(single->handle, 0);
  }
  e.variable.reset();
  e.flags = 0;
}

int16_t TVdbVariables::Fail(int16_t code, const std::string& argument) {
  return ReportTo(sink_, code, argument);
}

// Bit 0x8000 marks a number relative to the current frame. For example, with base_ 10, 0x8003
// resolves to 13; any other number is absolute.
int TVdbVariables::Resolve(int number) const {
  if ((number & 0x8000) != 0) number = (number & 0x7FFF) + base_;
  return number;
}

// Appends at count_+1 and returns that number, or Fail's code otherwise. The codes are 53 when the
// table is full, 44 for a bad dimension count or type, 81 for a negative bound, and 127 above 2^31
// bytes. Array elements take 8 bytes for floats, 2 for small integers and 4 for any other type.
int16_t TVdbVariables::AddVariable(const std::string& name, uint8_t owner, int16_t type,
                                   uint8_t flags, int32_t value1, int32_t value2,
                                   const std::vector<int32_t>* upper_bounds) {
  if (count_ >= kMaxVariables) return Fail(53, name);
  std::unique_ptr<TVdbVariable> v;
  if (upper_bounds != nullptr) {
    if (upper_bounds->empty() || upper_bounds->size() > 11) return Fail(44, name);
    int32_t size = type == kVarFloat ? 8 : (type == kVarSmallInt ? 2 : 4);
    // Up to 2 GB of elements.
    uint64_t total = static_cast<uint64_t>(size);
    for (int32_t b : *upper_bounds) {
      if (b < 0) return Fail(81, name);
      total *= static_cast<uint64_t>(b) + 1;
      // Checked after each factor, so the 64-bit product cannot overflow. For example, float
      // bounds {16383,16383} give exactly 2^31 bytes and pass, while any larger bound fails.
      if (total > (uint64_t{1} << 31)) return Fail(127, name);
    }
    v = std::make_unique<TVdbArrayVariable>(name, owner, type, *upper_bounds, size);
    flags |= kVarArray;
  } else {
    if (!TVdbSingleVariable::IsSingleType(type))
      return Fail(44, TVdbVariables::AssignTypeName(type));
    v = std::make_unique<TVdbDefVariable>(name, owner, type, value1, value2);
  }
  ++count_;
  entries_[count_].variable = std::move(v);
  entries_[count_].flags = flags;
  return static_cast<int16_t>(count_);
}

// Searches user variables newest first, so a later variable of the same name hides an earlier one.
// Then the built-in range kSysError..kSysBrowser is searched; 0 means no match.
int16_t TVdbVariables::Find(const std::string& name) const {
  for (int i = count_; i >= 1; --i)
    if (entries_[i].variable && SameName(entries_[i].variable->Name(), name))
      return static_cast<int16_t>(i);
  for (int i = kSysError; i <= kSysBrowser; ++i)
    if (SameName(entries_[i].variable->Name(), name)) return static_cast<int16_t>(i);
  return 0;
}

// A resolved number exists when it lies in 1..kSysBrowser, holds a variable, and is either at most
// count_ or above kMaxVariables.
bool TVdbVariables::Exists(int number) const {
  int n = Resolve(number);
  return n >= 1 && n <= kSysBrowser && (n > kMaxVariables || n <= count_) &&
         entries_[n].variable != nullptr;
}

// Answers true for a number that does not exist.
bool TVdbVariables::IsConstant(int number) const {
  if (!Exists(number)) return true;
  return (entries_[Resolve(number)].flags & kVarConstant) != 0;
}

bool TVdbVariables::IsArray(int number) const {
  return Exists(number) && (entries_[Resolve(number)].flags & kVarArray) != 0;
}

TVdbVariable* TVdbVariables::Variable(int number) const {
  return Exists(number) ? entries_[Resolve(number)].variable.get() : nullptr;
}

uint8_t TVdbVariables::Flags(int number) const {
  return Exists(number) ? entries_[Resolve(number)].flags : 0;
}

// While errors are suppressed, the Error variable keeps its previous value.
void TVdbVariables::SetSystemError(int16_t code) {
  if (suppress_error_) return;
  static_cast<TVdbSingleVariable*>(entries_[kSysError].variable.get())->small = code;
}

// Returns 25 for a missing variable, or for a definition when no solver is set. A definition's
// code is each unit's low byte, evaluated with the given mode.
int16_t TVdbVariables::GetValue(int number, uint8_t mode, TVdbVariant& out) {
  out.Clear();
  TVdbVariable* v = Variable(number);
  if (v == nullptr) return 25;
  auto* single = dynamic_cast<TVdbSingleVariable*>(v);
  if (single == nullptr) {
    // An array read as a whole is its handle: the variable number.
    out.type = vtSpecial;
    out.number = Resolve(number);
    return 0;
  }
  switch (single->Type()) {
    case kVarString:
    case kVarWideString:
      out.SetWide(single->text);
      return 0;
    case kVarSmallInt:
      out.SetNumber(single->small);
      return 0;
    case kVarFloat:
      out.SetNumber(single->number);
      return 0;
    case kVarDefinition: {
      if (solver_ == nullptr) return 25;
      std::string code;
      code.reserve(single->text.size());
      for (char16_t c : single->text) code.push_back(static_cast<char>(c & 0xFF));
      return solver_->EvaluateValue(code, mode, out);
    }
    default:
      out.type = vtSpecial;
      out.number = single->handle;
      return 0;
  }
}

// Stores result_code in Error first, then answers it (0 while suppressed) unless an array target
// or a type mismatch reports its own code. Nothing is assigned while locked, or to a number
// outside 1..count_ or an empty entry.
int16_t TVdbVariables::Assign(int number, int16_t source_type, int16_t result_code,
                              const TVdbVariant& value) {
  SetSystemError(result_code);
  int16_t answer = suppress_error_ ? 0 : result_code;
  int n = Resolve(number);
  if (n < 1 || n > count_ || locked_ || !entries_[n].variable) return answer;
  Entry& e = entries_[n];
  if ((e.flags & kVarArray) != 0) return Fail(56, "[");
  auto* target = static_cast<TVdbSingleVariable*>(e.variable.get());
  // Source codes from 1000 up are treated as objects.
  int16_t type = source_type >= 1000 ? kVarObject : source_type;
  int16_t dest = target->Type();
  auto mismatch = [&]() {
    return Fail(44, std::string(TVdbVariables::AssignTypeName(type)) + "->" +
                        TVdbVariables::AssignTypeName(dest));
  };
  // Text goes only into WideString or Definition targets, and a float goes into a float or,
  // rounded, into an object handle. An object goes only into an object, and every other source
  // type is a mismatch.
  switch (type) {
    case kVarString:
    case kVarWideString:
      if (dest != kVarWideString && dest != kVarDefinition) return mismatch();
      target->text = value.text;
      return answer;
    case kVarFloat:
      if (dest == kVarFloat) {
        target->number = value.number;
      } else if (dest == kVarObject) {
        target->handle = static_cast<int32_t>(std::llround(value.number));
      } else {
        return mismatch();
      }
      return answer;
    case kVarObject: {
      if (dest != kVarObject) return mismatch();
      int32_t h = static_cast<int32_t>(std::llround(value.number));
      // Assigning the same handle again does nothing. A different one releases the old handle with
      // 0 and the new one with 1, but only when a release callback is set.
      if (h != target->handle) {
        if (release_) {
          release_(target->handle, 0);
          release_(h, 1);
        }
        target->handle = h;
      }
      return answer;
    }
    default:
      return mismatch();
  }
}

// Computes a row-major flat index. For example, bounds {2,3} with indices {1,2} give 1*4+2 = 6.
// Missing indices count as 0, extra ones are ignored, and any index outside 0..bound fails with
// 81.
TVdbElement TVdbVariables::ElementAddress(int number, const std::vector<int32_t>& indices,
                                          bool check) {
  TVdbElement r;
  auto* a = dynamic_cast<TVdbArrayVariable*>(Variable(number));
  if (a == nullptr) {
    r.error = Fail(51, "");
    return r;
  }
  const std::vector<int32_t>& bounds = a->UpperBounds();
  size_t element = 0;
  for (size_t i = 0; i < bounds.size(); ++i) {
    int64_t idx = i < indices.size() ? indices[i] : 0;
    if (idx < 0 || idx > bounds[i]) {
      r.error = Fail(81, "");
      return r;
    }
    element = element * (static_cast<size_t>(bounds[i]) + 1) + static_cast<size_t>(idx);
  }
  r.element = element;
  // For a bit set the address is the start of its bytes, and element says which bit to use.
  if (a->Type() == kVarBitSet) {
    r.address = a->Bytes().data();
    return r;
  }
  // Elements outside the array are refused with or without the check flag:
  // no address outside the array is ever handed out.
  (void)check;
  if (element >= a->ElementCount()) {
    r.error = Fail(81, "");
    return r;
  }
  // String arrays and record lists keep no bytes, so they get their element number without an
  // address.
  if (!a->Bytes().empty()) r.address = a->Bytes().data() + element * a->ElementSize();
  return r;
}

// Collects record numbers without duplicates, in first-seen order. Float arrays contribute their
// elements up to the first 0, skipping negatives and truncating fractions. Bit sets contribute the
// index of each set bit, and record lists their stored numbers. Any other type adds nothing.
void TVdbVariables::AddRecordsTo(int number, std::vector<int32_t>& records) const {
  auto add = [&records](int32_t rec) {
    for (int32_t r : records)
      if (r == rec) return;
    records.push_back(rec);
  };
  auto* a = dynamic_cast<TVdbArrayVariable*>(Variable(number));
  if (a == nullptr) return;
  if (a->Type() == kVarFloat) {
    const std::vector<uint8_t>& b = a->Bytes();
    for (size_t off = 0; off + 8 <= b.size(); off += 8) {
      double d;
      std::memcpy(&d, b.data() + off, 8);
      if (d == 0) break;
      if (d > 0) add(static_cast<int32_t>(d));
    }
  } else if (a->Type() == kVarBitSet) {
    const std::vector<uint8_t>& b = a->Bytes();
    for (size_t i = 0; i < b.size() * 8; ++i)
      if ((b[i / 8] >> (i % 8)) & 1) add(static_cast<int32_t>(i));
  } else if (a->Type() == kVarRecordList) {
    for (int32_t r : a->Records()) add(r);
  }
}

// Temporaries are only ever appended; LookupTemporary returns the first match, so the earliest
// definition of a name wins, and an empty text when none matches.
void TVdbVariables::DefineTemporary(const std::string& name, const std::string& code_text) {
  temporary_.emplace_back(name, code_text);
}

std::string TVdbVariables::LookupTemporary(const std::string& name) const {
  for (const auto& [n, code] : temporary_)
    if (SameName(n, name)) return code;
  return std::string();
}

namespace {

// Most entries of one name list, and most strings one frame keeps.
constexpr size_t kMaxNames = 32767;
constexpr size_t kMaxFrameStrings = 65536;

// A frame block on the session stack: count, base (4 bytes each), owner,
// then the frame's first name of each list and its first string.
constexpr size_t kFrameBlock = 9 + 4 * (kNameLists + 1);

// Same byte order as PutU32, written into a fixed block.
void PutBlock32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetBlock32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

// Saves count, base, owner and the start marks of each name list and of the strings, as a block on
// stack_ when one is set, otherwise in frames_. The new frame then begins: relative numbers count
// from the current count_, and names and strings added from now on belong to it. PopFrame reads
// from the same place, so stack_ has to stay the same between a push and its pop.
void TVdbVariables::PushFrame() {
  Frame f{count_, base_, owner_, {}, frame_strings_};
  for (int l = 0; l < kNameLists; ++l) f.names[l] = frame_names_[l];
  if (stack_ != nullptr) {
    uint8_t block[kFrameBlock];
    PutBlock32(block, static_cast<uint32_t>(f.count));
    PutBlock32(block + 4, static_cast<uint32_t>(f.base));
    block[8] = f.owner;
    for (int l = 0; l < kNameLists; ++l) PutBlock32(block + 9 + 4 * l, f.names[l]);
    PutBlock32(block + 9 + 4 * kNameLists, f.strings);
    stack_->Push(block, sizeof block);
  } else {
    frames_.push_back(f);
  }
  base_ = count_;
  for (int l = 0; l < kNameLists; ++l) frame_names_[l] = static_cast<uint32_t>(names_[l].size());
  frame_strings_ = static_cast<uint32_t>(strings_.size());
}

// Does nothing when no frame is saved. Frees entries above the saved count (releasing owned
// handles) and restores count, base and owner. Names and strings are cut back to the popped
// frame's start marks, which must be used before the outer frame's marks overwrite them.
void TVdbVariables::PopFrame() {
  Frame f;
  if (stack_ != nullptr) {
    uint8_t block[kFrameBlock];
    if (!stack_->Pop(block, sizeof block)) return;
    f.count = static_cast<int>(GetBlock32(block));
    f.base = static_cast<int>(GetBlock32(block + 4));
    f.owner = block[8];
    for (int l = 0; l < kNameLists; ++l) f.names[l] = GetBlock32(block + 9 + 4 * l);
    f.strings = GetBlock32(block + 9 + 4 * kNameLists);
  } else {
    if (frames_.empty()) return;
    f = frames_.back();
    frames_.pop_back();
  }
  for (int i = count_; i > f.count; --i) FreeEntry(entries_[i]);
  count_ = f.count;
  base_ = f.base;
  owner_ = f.owner;
  // What the popped frame registered and kept goes with it.
  for (int l = 0; l < kNameLists; ++l) {
    names_[l].resize(std::min<size_t>(names_[l].size(), frame_names_[l]));
    frame_names_[l] = f.names[l];
  }
  strings_.resize(std::min<size_t>(strings_.size(), frame_strings_));
  frame_strings_ = f.strings;
}

// A name already in the current frame only has its attributes replaced, and its 1-based number is
// returned. Names in outer frames are not searched, so a new entry shadows them. Fails with 34 for
// a bad list or an empty name, and with 53 at kMaxNames entries.
int16_t TVdbVariables::RegisterName(int list, const std::string& name,
                                    const TVdbNameAttributes& attributes) {
  if (list < 0 || list >= kNameLists || name.empty()) return Fail(34, name);
  std::vector<NameEntry>& names = names_[list];
  for (size_t i = names.size(); i > frame_names_[list]; --i) {
    if (SameName(names[i - 1].name, name)) {
      names[i - 1].attributes = attributes;
      return static_cast<int16_t>(i);
    }
  }
  if (names.size() >= kMaxNames) return Fail(53, name);
  names.push_back(NameEntry{name, attributes});
  return static_cast<int16_t>(names.size());
}

// Searches the whole list newest first, outer frames included, and returns the 1-based number; 0
// for no match or a bad list.
int16_t TVdbVariables::LookupName(int list, const std::string& name) const {
  if (list < 0 || list >= kNameLists) return 0;
  const std::vector<NameEntry>& names = names_[list];
  for (size_t i = names.size(); i > 0; --i)
    if (SameName(names[i - 1].name, name)) return static_cast<int16_t>(i);
  return 0;
}

// Numbers are 1-based. The pointer stays valid only until the list grows or a popped frame cuts
// it.
const std::string* TVdbVariables::RegisteredName(int list, int number) const {
  if (list < 0 || list >= kNameLists || number < 1 ||
      static_cast<size_t>(number) > names_[list].size())
    return nullptr;
  return &names_[list][static_cast<size_t>(number) - 1].name;
}

const TVdbNameAttributes* TVdbVariables::NameAttributes(int list, int number) const {
  if (RegisteredName(list, number) == nullptr) return nullptr;
  return &names_[list][static_cast<size_t>(number) - 1].attributes;
}

// The cap counts only the strings kept in the current frame and answers 99 when reached. The
// returned 1-based number stays readable until the frame that kept it is popped.
int32_t TVdbVariables::KeepString(std::u16string text) {
  if (strings_.size() - frame_strings_ >= kMaxFrameStrings) return Fail(99, "");
  strings_.push_back(std::move(text));
  return static_cast<int32_t>(strings_.size());
}

// Numbers are 1-based, and nullptr is returned outside the kept strings.
const std::u16string* TVdbVariables::KeptString(int32_t number) const {
  if (number < 1 || static_cast<size_t>(number) > strings_.size()) return nullptr;
  return &strings_[static_cast<size_t>(number) - 1];
}

}  // namespace vdb
