// Keys of a relation's records: building them from records, from value
// texts and back into records, their order, and the texts that describe an
// index.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/files/index/index_file.h"
#include "engine/files/table/real48.h"
#include "engine/session/services.h"
#include "engine/session/text_compare.h"
#include "engine/session/variant.h"
#include "engine/table/index_keys.h"
#include "engine/table/index_language.h"
#include "engine/table/relation.h"
#include "engine/util/byte_order.h"
#include "engine/util/code_pages.h"
#include "engine/util/key_text.h"

namespace vdb {
namespace {

// A numeric value in a segment of `type`.
void PutNumberSegment(uint8_t* out, int length, uint8_t type, int level, double value) {
  // Zeroing first means a type whose value needs more bytes than length leaves the segment all
  // zero, and a 6-byte Real48 in a longer segment leaves the rest zero.
  std::memset(out, 0, static_cast<size_t>(length));
  switch (type) {
    case kFtFloat:
      // Level 1 files take a 6-byte Real48; otherwise a double needs 8 bytes.
      if (level == 1 && length >= 6) {
        DoubleToReal48(value, out);
      } else if (length >= 8) {
        le::PutF64(out, value);
      }
      break;
    case kFtInteger:
    case kFtAutoInc:
    case kFtLink:
    case kFtDate:
      // Integer types round to nearest with llround, halves away from zero: 2.5 gives 3, -2.5
      // gives -3.
      if (length >= 4) le::PutI32(out, static_cast<int32_t>(std::llround(value)));
      break;
    case kFtSmallInt:
    case kFtTime:
      if (length >= 2) le::PutI16(out, static_cast<int32_t>(std::llround(value)));
      break;
    default:
      if (length >= 8) le::PutF64(out, value);
      break;
  }
}

// A text value in a String or WideString segment.
void PutTextSegment(uint8_t* out, int length, uint8_t type, int level, const std::u16string& text) {
  // Wide segments keep UTF-16; other text is narrowed, and at level 1 also converted to the OEM
  // code page before it is stored.
  if (type == kFtWideString) {
    PutWideSegment(out, length, text);
  } else {
    std::string ansi = NarrowKeyText(text);
    PutStringSegment(out, length, level == 1 ? AnsiToOem(ansi) : ansi);
  }
}

// Nothing but the greatest character: 8-bit 254, or the greatest wide text.
bool IsTopText(const std::u16string& t) {
  // Empty text is never the top; text made only of unit 254, or exactly HighWideText of the same
  // length, is.
  return !t.empty() && (t.find_first_not_of(char16_t{254}) == std::u16string::npos ||
                        t == TVdbServices::HighWideText(t.size()));
}

// Only text that strtod reads to its end counts: "12.5" yes, "12a" and "" no.
bool IsNumberText(const std::string& t) {
  if (t.empty()) return false;
  char* end = nullptr;
  std::strtod(t.c_str(), &end);
  return end != nullptr && *end == 0;
}

// The table a Link field points into: "Name(Target)".
std::string LinkTarget(const std::string& field_name) {
  // Takes the last parentheses: "Owner(Persons)" gives "Persons"; no parentheses, or ")" before
  // "(", give an empty name.
  const size_t open = field_name.rfind('(');
  const size_t close = field_name.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  return field_name.substr(open + 1, close - open - 1);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(EngineLower(static_cast<uint8_t>(c)));
  return s;
}

// Drops the directory and the last extension: "data/Tasks.dat" gives "Tasks".
std::string BaseName(const std::string& path) {
  size_t at = path.find_last_of("/\\");
  std::string name = at == std::string::npos ? path : path.substr(at + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

bool TVdbRelation::KeyLess(const uint8_t* a, const uint8_t* b, bool& equal,
                           const TVdbIndexDescription& description) {
  return KeyRecordLess(description, DataFile->level(), &Services, a, b, &equal);
}

bool TVdbRelation::KeysEqual(const uint8_t* a, const uint8_t* b,
                             const TVdbIndexDescription& description) {
  return CompareKeySegments(description, DataFile->level(), &Services, a, b) == 0;
}

TVdbRelation* TVdbRelation::FindSessionTable(const std::string& name) {
  // Names compare by base name, case-folded with EngineLower, so "Tasks" finds an open
  // "data/TASKS.dat"; an empty name finds nothing.
  const std::string wanted = Lower(BaseName(name));
  if (wanted.empty()) return nullptr;
  const int16_t session = TRelationList::SessionOfRelation(Handle);
  // Only this relation's own session is searched, handle numbers 1..kRelationsPerSession; the
  // first open match other than this one wins.
  for (int n = 1; n <= kRelationsPerSession; ++n) {
    TVdbRelation* r =
        TRelationList::Instance().GetRelation(TRelationList::MakeRelationHandle(session, n));
    if (r != nullptr && r != this && r->IsOpen() && Lower(BaseName(r->GetTableName())) == wanted)
      return r;
  }
  return nullptr;
}

int32_t TVdbRelation::MasterRecordOf(TVdbRelation& master, int32_t autoinc_value) {
  // One past the last record is the answer for every failure: no AutoInc, slot 0 not openable, or
  // no key with that value.
  const int32_t beyond = master.GetRecordCount() + 1;
  if (!master.DataFile->has_autoinc() || master.EnsureIndexOpen(0) != 0) return beyond;
  const TVdbIndexDescription& d = master.Indexes[0]->File->description();
  std::vector<uint8_t> probe(static_cast<size_t>(d.KeySize()), 0);
  std::vector<uint8_t> found(probe.size(), 0);
  // The master's KeyBuffer is copied here and put back at the end, so this lookup leaves it as it
  // found it.
  std::array<uint8_t, kKeyBufferSize> saved = master.KeyBuffer;
  // The probe is record number 0 followed by the AutoInc value; the found key's first 4 bytes give
  // the record number.
  le::PutI32(probe.data(), 0);
  le::PutI32(probe.data() + 4, autoinc_value);
  int32_t result = beyond;
  // FindKey may land on another key, so the found key must equal the probe before its record
  // number is used.
  if (master.Indexes[0]->File->FindKey(probe.data(), found.data()) == 0 &&
      master.KeysEqual(probe.data(), found.data(), d))
    result = le::GetI32(found.data());
  master.KeyBuffer = saved;
  return result;
}

int16_t TVdbRelation::KeyExpressionCode(int slot, const TVdbIndexDescription& d,
                                        std::string& code) {
  // Slots with the kSlotNoSlot bit or out of range have no slot object, so their code is
  // translated on each call and never cached.
  TVdbRelationIndex* ix =
      (slot & kSlotNoSlot) == 0 && slot >= 0 && slot < kIndexSlots ? Indexes[slot].get() : nullptr;
  if (ix != nullptr && !ix->Code.empty()) {
    code = ix->Code;
    return 0;
  }
  // The slot's stored expression text wins over the text rebuilt from the description.
  std::string text = ix != nullptr && !ix->Expression.empty() ? ix->Expression : ExpressionText(d);
  int16_t r = TranslateExpression(Services, RelationNumber, text, code);
  if (r != 0) return r;
  // Code and text are cached on the slot only after a successful translation.
  if (ix != nullptr) {
    ix->Expression = text;
    ix->Code = code;
  }
  return 0;
}

bool TVdbRelation::BuildKey(int slot, const uint8_t* record, uint8_t* key, int32_t record_number,
                            const TVdbIndexDescription* description) {
  const TVdbIndexDescription* d = description;
  // Without the kSlotNoSlot bit the slot needs an open file, whose description is used unless one
  // is passed in; with the bit the passed description is required.
  if ((slot & kSlotNoSlot) == 0) {
    if (slot < 0 || slot >= kIndexSlots || !Indexes[slot] || !Indexes[slot]->File ||
        !Indexes[slot]->File->is_open())
      return false;
    if (d == nullptr) d = &Indexes[slot]->File->description();
  }
  if (d == nullptr) return false;
  // Key layout: 4 bytes of record number, then each segment's bytes in order; KeySize must fit
  // kKeyBufferSize.
  const int size = d->KeySize();
  if (size > kKeyBufferSize) return false;
  std::memset(key, 0, static_cast<size_t>(size));
  le::PutI32(key, record_number);
  const int level = DataFile->level();

  if (IsExpressionIndex(*d)) {
    const TVdbIndexSegment& s = d->segments[0];
    std::string code;
    if (KeyExpressionCode(slot, *d, code) != 0) return false;
    // The language reads the current record: lend it this one.
    uint8_t* buffer = DataFile->record();
    const int rs = DataFile->record_size();
    std::vector<uint8_t> saved;
    const int32_t saved_current = DataFile->current_record();
    // When the caller passes the data file's own buffer nothing is copied and saved stays empty.
    if (record != buffer) {
      saved.assign(buffer, buffer + rs);
      std::memcpy(buffer, record, static_cast<size_t>(rs));
    }
    DataFile->set_current_record(record_number);
    bool is_string = false;
    bool is_wide = false;
    std::u16string text;
    double number = 0;
    const int16_t r =
        EvaluateKeyExpression(Services, RelationNumber, code, is_string, is_wide, text, number);
    DataFile->set_current_record(saved_current);
    if (!saved.empty()) std::memcpy(buffer, saved.data(), saved.size());
    if (r != 0) return false;
    // Only the first segment is filled: text for String and WideString segments, the number for
    // any other type.
    if (s.type == kFtString || s.type == kFtWideString) {
      PutTextSegment(key + 4, s.length, s.type, level, text);
    } else {
      PutNumberSegment(key + 4, s.length, s.type, level, number);
    }
    return true;
  }

  int pos = 4;
  const int n = d->SegmentCount();
  for (int i = 0; i < n; ++i) {
    const TVdbIndexSegment& s = d->segments[i];
    // Each segment is checked against the buffer before writing, so a description too long for it
    // gives false midway.
    if (pos + s.length > kKeyBufferSize) return false;
    uint8_t* out = key + pos;
    pos += s.length;
    if (SegmentIsVariable(s.field)) {
      TVdbVariant v;
      // A variable that can't be read leaves its segment zero; a numeric one is stored as Float
      // whatever the segment type, a text one as String unless the segment is WideString.
      if (Services.Variables().GetValue(SegmentNumber(s.field), 3, v) != 0) continue;
      if (v.IsString()) {
        PutTextSegment(out, s.length, s.type == kFtWideString ? kFtWideString : kFtString, level,
                       v.text);
      } else if (v.IsNumber()) {
        PutNumberSegment(out, s.length, kFtFloat, level, v.number);
      }
      continue;
    }
    const int field = SegmentNumber(s.field);
    const int offset = FieldOffset(field);
    // A field with no offset leaves its segment zero.
    if (offset < 0) continue;
    const TVdbFieldDesc& f = DataFile->field(field);
    const uint8_t* value = record + offset;
    // Stores the master's record number for the link's AutoInc value; the master is MasterRelation
    // if that handle resolves, else the session table named in the link field, and with neither
    // kUpperBoundRecord is stored.
    if (s.type == kKeyTypeMasterRecord) {
      TVdbRelation* master = TRelationList::Instance().GetRelation(MasterRelation);
      if (master == nullptr) master = FindSessionTable(LinkTarget(f.name));
      const int32_t n_master =
          master != nullptr ? MasterRecordOf(*master, le::GetI32(value)) : kUpperBoundRecord;
      le::PutI32(out, n_master);
      continue;
    }
    // Blob segments longer than 10 bytes are read as strings too; every other type copies raw
    // bytes, at most the field's storage, the rest staying zero.
    if (s.type == kFtString || (s.type == kFtBlob && s.length > 10)) {
      PutStringSegment(out, s.length, GetStringSegment(value, f.storage()));
    } else if (s.type == kFtWideString) {
      PutWideSegment(out, s.length, GetWideSegment(value, f.storage()));
    } else {
      std::memcpy(out, value, static_cast<size_t>(std::min<int>(s.length, f.storage())));
    }
  }
  return true;
}

int16_t TVdbRelation::TextIntoField(uint8_t* record, int field, const std::u16string& text) {
  const TVdbFieldDesc& f = DataFile->field(field);
  if (f.type == kFtWideString)
    return SetField(record, field, text.c_str(), false, kValueWideText) ? 0 : -44;
  // Other fields take 8-bit text.
  return TextIntoField(record, field, NarrowKeyText(text));
}

int16_t TVdbRelation::TextIntoField(uint8_t* record, int field, const std::string& text) {
  const TVdbFieldDesc& f = DataFile->field(field);
  if (f.type == kFtBoolean) {
    // Range texts name truth in either language.
    const std::string t = Lower(text);
    // Any other text, "false" and "" included, sets 0; this branch fails only if SetField does.
    const int32_t v = (t == "true" || t == "ja" || t == "j" || t == "1") ? 1 : 0;
    return SetField(record, field, &v, false, kValueInt32) ? 0 : -44;
  }
  // A single character up to kMaxEnumValues is taken as the enumeration's number: "\x03" sets 3.
  if (f.type == kFtEnum && text.size() == 1 && static_cast<uint8_t>(text[0]) <= kMaxEnumValues) {
    // The language hands an enumeration value over as its number.
    const int32_t v = static_cast<uint8_t>(text[0]);
    return SetField(record, field, &v, false, kValueInt32) ? 0 : -44;
  }
  // Numeric text goes on to the general SetField; other text is looked up as a key of the master's
  // slot 1 and the found record's AutoInc value is stored; if any step fails, 0 is stored.
  if (f.type == kFtLink && !text.empty() && !IsNumberText(text)) {
    // The indication text of a master record stands for its AutoInc value.
    TVdbRelation* master = FindSessionTable(LinkTarget(f.name));
    int32_t value = 0;
    if (master != nullptr && master->DataFile->has_autoinc() && master->EnsureIndexOpen(1) == 0) {
      const TVdbIndexDescription& md = master->Indexes[1]->File->description();
      std::vector<uint8_t> probe(kKeyBufferSize, 0), found(kKeyBufferSize, 0);
      if (master->BuildKeyFromText(1, text, probe.data(), Services.ListSeparator(), 0) == 0 &&
          master->Indexes[1]->File->FindKey(probe.data(), found.data()) == 0 &&
          master->KeysEqual(probe.data(), found.data(), md)) {
        std::vector<uint8_t> rec(static_cast<size_t>(master->DataFile->record_size()));
        const int af = master->DataFile->autoinc_field();
        if (master->DataFile->ReadRecord(rec.data(), le::GetI32(found.data())) >= 0)
          value = le::GetI32(rec.data() + master->FieldOffset(af));
      }
    }
    return SetField(record, field, &value, false, kValueInt32) ? 0 : -44;
  }
  if (f.type == kFtAutoInc) {
    // An AutoInc value takes no text as a stored value; a key over it does.
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    // Spaces are trimmed and the rest must be a whole base-10 number within int32: " 42 " gives
    // 42; "4x", "" and "3000000000" give -44.
    const std::string t = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (t.empty() || end != t.c_str() + t.size() || v < INT32_MIN || v > INT32_MAX) return -44;
    const auto value = static_cast<int32_t>(v);
    return SetField(record, field, &value, false, kValueInt32) ? 0 : -44;
  }
  // Every other type takes the 8-bit text as it is.
  return SetField(record, field, text.c_str(), false, kValueText) ? 0 : -44;
}

int16_t TVdbRelation::BuildKeyFromText(int slot, const std::string& text, uint8_t* key,
                                       char separator, int32_t record_number) {
  return BuildKeyFromText(slot, WidenAnsi(text), key, static_cast<char16_t>(separator),
                          record_number);
}

int16_t TVdbRelation::BuildKeyFromText(int slot, const std::u16string& text, uint8_t* key,
                                       char16_t separator, int32_t record_number) {
  // Without AutoInc, slot 0's key is the record number alone, the rest of the buffer zero.
  if (slot == 0 && !DataFile->has_autoinc()) {
    std::memset(key, 0, kKeyBufferSize);
    le::PutI32(key, record_number);
    return 0;
  }
  if (slot < 0 || slot >= kIndexSlots || !Indexes[slot] || !Indexes[slot]->File) return -58;
  const TVdbIndexDescription& d = Indexes[slot]->File->description();
  const int level = DataFile->level();
  // An expression index is not evaluated here: the text itself is the result, stored as text, or
  // parsed with strtod for numeric segments, where unparsable text gives 0.
  if (IsExpressionIndex(d)) {
    const TVdbIndexSegment& s = d.segments[0];
    std::memset(key, 0, static_cast<size_t>(d.KeySize()));
    le::PutI32(key, record_number);
    if (s.type == kFtString || s.type == kFtWideString) {
      PutTextSegment(key + 4, s.length, s.type, level, text);
    } else {
      PutNumberSegment(key + 4, s.length, s.type, level,
                       std::strtod(NarrowToAnsi(text).c_str(), nullptr));
    }
    return 0;
  }
  // Other indexes fill a blank record with the values and let BuildKey convert it, so keys from
  // text get the same conversions as keys from stored records.
  std::vector<uint8_t> record(static_cast<size_t>(DataFile->record_size()), 0);
  DataFile->BlankRecord(record.data());
  // Value i belongs to segment i; extra values are ignored and missing ones leave their segments
  // blank unless filled below.
  const std::vector<std::u16string> values = SplitKeyValues(text, separator);
  const int n = d.SegmentCount();
  // Variable segments take their text straight into the key afterwards.
  std::vector<std::pair<int, std::u16string>> direct;
  for (int i = 0; i < n; ++i) {
    const TVdbIndexSegment& s = d.segments[i];
    const bool descending = SegmentDescending(s.field);
    const bool given = static_cast<size_t>(i) < values.size();
    const bool text_type = s.type == kFtString || s.type == kFtChar || s.type == kFtWideString;
    // A value of nothing but the greatest character (the top of an open
    // range) stands for the greatest value of any type.
    const bool top = given && !text_type && IsTopText(values[static_cast<size_t>(i)]);
    // A missing value gets the greatest value when record_number is kHighRecordNumber on an
    // ascending segment or 1 on a descending one; e.g. "pear" for "Title, Prio" with
    // kHighRecordNumber also sets Prio to its greatest value.
    const bool filler = top || (!given && ((record_number == kHighRecordNumber && !descending) ||
                                           (record_number == 1 && descending)));
    if (!given && !filler) continue;
    // The greatest value is HighWideText of the segment length for WideString segments, else
    // HighValueText for the segment's type and length.
    std::u16string value = given && !top ? values[static_cast<size_t>(i)]
                           : s.type == kFtWideString
                               ? TVdbServices::HighWideText(static_cast<size_t>(s.length))
                               : WidenAnsi(HighValueText(s.type, s.length));
    if (SegmentIsVariable(s.field)) {
      direct.emplace_back(i, value);
      continue;
    }
    const int field = SegmentNumber(s.field);
    // Field numbers outside 1..field_count are skipped.
    if (field < 1 || field > DataFile->field_count()) continue;
    const TVdbFieldDesc& f = DataFile->field(field);
    // An Enum field's greatest value is the count of its value list; a Boolean's is "true", which
    // sets 1.
    if (filler && f.type == kFtEnum) {
      const int32_t last = static_cast<int32_t>(DataFile->value_list(field).size());
      SetField(record.data(), field, &last, false, kValueInt32);
      continue;
    }
    if (filler && f.type == kFtBoolean) value = u"true";
    // An empty value for a master-record link segment leaves the field blank.
    if (f.type == kFtLink && s.type == kKeyTypeMasterRecord && value.empty()) continue;
    TextIntoField(record.data(), field, value);
  }
  if (!BuildKey(slot, record.data(), key, record_number, &d)) return -58;
  for (const auto& [i, value] : direct) {
    // Segment i starts at 4 plus the lengths before it: lengths 21 and 2 put segment 2 at 27;
    // these writes replace what BuildKey put there from the session variable.
    int pos = 4;
    for (int j = 0; j < i; ++j) pos += d.segments[j].length;
    const TVdbIndexSegment& s = d.segments[i];
    if (s.type == kFtString || s.type == kFtWideString) {
      PutTextSegment(key + pos, s.length, s.type, level, value);
    } else {
      // Numeric text goes in as Float, as BuildKey stores numeric variables.
      PutNumberSegment(key + pos, s.length, kFtFloat, level,
                       std::strtod(NarrowToAnsi(value).c_str(), nullptr));
    }
  }
  return 0;
}

void TVdbRelation::RecordFromKey(const uint8_t* key, uint8_t* record) {
  DataFile->BlankRecord(record);
  // Relation tables read slot 2, others slot 1; no index, no file or an expression index leaves
  // the record blank.
  const int slot = IsRelationTable ? 2 : 1;
  if (!Indexes[slot] || !Indexes[slot]->File) return;
  const TVdbIndexDescription& d = Indexes[slot]->File->description();
  if (IsExpressionIndex(d)) return;
  int pos = 4;
  const int n = d.SegmentCount();
  for (int i = 0; i < n; ++i) {
    const TVdbIndexSegment& s = d.segments[i];
    const uint8_t* in = key + pos;
    pos += s.length;
    // Variable and master-record segments hold no field value and are skipped.
    if (SegmentIsVariable(s.field)) continue;
    const int field = SegmentNumber(s.field);
    const int offset = FieldOffset(field);
    if (offset < 0) continue;
    const TVdbFieldDesc& f = DataFile->field(field);
    uint8_t* out = record + offset;
    if (s.type == kFtString) {
      // Caret rotation is undone, then the text is cut to storage - 1 bytes behind a length byte:
      // storage 21 holds 20 characters.
      std::string t = UnrotateCaret(GetStringSegment(in, s.length));
      if (t.size() > static_cast<size_t>(f.storage() - 1)) t.resize(f.storage() - 1);
      std::memset(out, 0, static_cast<size_t>(f.storage()));
      out[0] = static_cast<uint8_t>(t.size());
      std::memcpy(out + 1, t.data(), t.size());
    } else if (s.type == kFtWideString) {
      std::u16string t = UnrotateCaret(GetWideSegment(in, s.length));
      std::memset(out, 0, static_cast<size_t>(f.storage()));
      // Wide fields hold a 2-byte length and 2-byte units: storage 42 holds 20 characters.
      const size_t room = static_cast<size_t>((f.storage() - 2) / 2);
      if (t.size() > room) t.resize(room);
      le::PutI16(out, static_cast<int32_t>(t.size()));
      for (size_t k = 0; k < t.size(); ++k) le::PutI16(out + 2 + 2 * k, t[k]);
    } else if (s.type != kKeyTypeMasterRecord) {
      // Other types copy back raw bytes, at most the field's storage.
      std::memcpy(out, in, static_cast<size_t>(std::min<int>(s.length, f.storage())));
    }
  }
}

std::string TVdbRelation::GetIndexDescription(int slot, bool with_lengths, bool no_dollar,
                                              bool with_numbers) {
  // A missing slot or file gives an empty text.
  if (slot < 0 || slot >= kIndexSlots || !Indexes[slot] || !Indexes[slot]->File) return {};
  const TVdbRelationIndex& ix = *Indexes[slot];
  const TVdbIndexDescription& d = ix.File->description();
  if (IsExpressionIndex(d))
    return "(" + (ix.Expression.empty() ? ExpressionText(d) : ix.Expression) + ")";
  std::string out;
  const int n = d.SegmentCount();
  for (int i = 0; i < n; ++i) {
    const TVdbIndexSegment& s = d.segments[i];
    if (i > 0) out += ", ";
    if (SegmentDescending(s.field)) out += "-";
    if (!no_dollar) out += "$";
    const int number = SegmentNumber(s.field);
    if (SegmentIsVariable(s.field)) {
      const TVdbVariable* v = Services.Variables().Variable(number);
      // Variables appear by name, or by number when no such variable exists.
      out += v != nullptr ? v->Name() : std::to_string(number);
    } else if (with_numbers || number < 1 || number > DataFile->field_count()) {
      out += std::to_string(number);
    } else {
      out += DataFile->field(number).name;
    }
    // The length as an index specification reads it back (a String
    // segment's bytes include the terminator), so that the text compiles to
    // the same key.
    if (with_lengths) out += ":" + std::to_string(s.length);
  }
  return out;
}

}  // namespace vdb
