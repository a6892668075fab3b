// The cursor base: its place in the cursor table, its columns, and the
// compiling and running of conditions over it.
//
// Invariants:
// - the columns lie one after another in the row buffer: column i + 1
//   starts where column i ends (a Relation column takes no room);
// - column names are unique (case-insensitive) once DefineColumns returns.
#include "engine/cursor/cursor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/cursor/cursor_table.h"
#include "engine/cursor/cursor_text.h"
#include "engine/cursor/session.h"
#include "engine/expr/code.h"
#include "engine/expr/solver.h"
#include "engine/table/relation.h"
#include "engine/util/calendar.h"
#include "engine/util/code_pages.h"
#include "engine/util/wide_string.h"

namespace vdb {

namespace {

// Ties a cursor to one relation of a session and gives it columns and conditions. The constructor
// records the relation's handle and its current opening and enters the cursor in the global cursor
// table, and Relation() later compares that opening so a reused relation number is not mistaken
// for the old table. DefineColumns builds the column list either from the fields of the listed
// relations or from one expression per line, sorting each expression into a table, aggregate or
// computed column and laying them out back to back in the row buffer. CompileCondition lets
// conditions name these columns, and Select and SetFilterCondition run what it compiles.
// TVdbFieldInfo is written to and read from a fixed 562-byte little-endian record.
constexpr int16_t kErrAggregateNotNumeric = 139;
constexpr int16_t kResultUnknownColumn = -10;
constexpr int16_t kResultBadCondition = -44;
constexpr int16_t kResultColumnsFailed = -46;
constexpr int16_t kResultBadRelation = -17;
constexpr int16_t kResultUnspecified = -203;
// Forty characters plus a NUL terminator fill the 41-byte name slot of the encoded field record.
constexpr size_t kMaxColumnName = 40;

// Cuts the name at its first '(' so that "Cat(Cats)" gives "Cat"; a name without parentheses comes
// back whole.
std::string PlainFieldName(const std::string& name) {
  const size_t open = name.find('(');
  return open == std::string::npos ? name : name.substr(0, open);
}

// Takes the text inside the last pair of parentheses, so "Cat(Cats)" gives "Cats". If either
// parenthesis is missing, or the ')' comes before the '(', the result is empty.
std::string FieldTarget(const std::string& name) {
  const size_t open = name.rfind('(');
  const size_t close = name.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  return name.substr(open + 1, close - open - 1);
}

// Every piece is trimmed and empty pieces are kept, so "Name,,,Name" gives four parts with two
// empty ones in the middle. An empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, const char* separators) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find_first_of(separators, start);
    parts.push_back(
        TrimBlanks(text.substr(start, at == std::string::npos ? std::string::npos : at - start)));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

// Bytes of an aggregate's value by type.
int AggregateValueSize(uint8_t type) {
  switch (type) {
    case kFtFloat:
    case kFtLargeInt:
    case kFtDateTime:
      return 8;
    case kFtInteger:
    case kFtDate:
      return 4;
    case kFtSmallInt:
    case kFtTime:
      return 2;
    case kFtGuid:
      return 16;
    default:
      return 1;
  }
}

// Errors of the condition's form rather than of a record's values.
bool IsSyntaxError(int16_t code) {
  // Only these codes from the probe in CompileCondition reject a condition; any other code is
  // blamed on the probed record's values.
  switch (code) {
    case 41:  // expression not complete
    case 42:  // operator not allowed for operand
    case 44:  // type mismatch
    case 45:  // invalid character
    case 48:  // logical operand missing
    case 49:  // illegal operand
    case 56:  // "%s" expected
    case 60:  // expression too complex
      return true;
    default:
      return false;
  }
}

}  // namespace

// The relation number is narrowed to one byte. The opening recorded here is what Relation() later
// checks to see whether the table is still the same.
TVdbCursor::TVdbCursor(TVdbSession& session, int relation_number)
    : Session(session), RelationNumber(static_cast<uint8_t>(relation_number)) {
  RelationHandle = static_cast<uint16_t>(session.HandleOf(relation_number));
  opening_ = session.OpeningOf(relation_number);
  TVdbCursorTable::Instance().Add(this);
}

// Removes the cursor from the table, so the table never keeps a pointer to a destroyed cursor.
TVdbCursor::~TVdbCursor() {
  TVdbCursorTable::Instance().Remove(this);
}

TVdbServices& TVdbCursor::Services() const {
  return Session.Services();
}

TVdbRelation* TVdbCursor::Relation() const {
  // Gives null when no opening was recorded, or when the relation number has since been closed and
  // reopened. In the test, Cats took the closed Tasks' number, and this check keeps the cursor off
  // it.
  if (opening_ == 0 || Session.OpeningOf(RelationNumber) != opening_) return nullptr;
  TVdbRelation* r = Session.RelationOfHandle(static_cast<int16_t>(RelationHandle));
  return r != nullptr && r->IsOpen() ? r : nullptr;
}

void TVdbCursor::Report(int16_t code, const std::string& argument) const {
  // Without a connected session the error is not reported anywhere.
  if (Session.Connected()) Session.Services().ReportError(code, argument);
}

int16_t TVdbCursor::RegisterHandle() {
  return TVdbCursorTable::Instance().Register(this);
}

void TVdbCursor::UnregisterHandle() {
  TVdbCursorTable::Instance().Unregister(this);
}

// ---------------------------------------------------------------------------
// Columns
// ---------------------------------------------------------------------------

int16_t TVdbCursor::DefineColumns(const std::string& expressions, const std::string& names,
                                  const std::vector<int>& relations) {
  // Any earlier columns are dropped, and the offset counts the row bytes handed out so far.
  Columns.clear();
  HiddenColumns = 0;
  int32_t offset = 0;
  // With no expressions, each named stored field of each listed open relation becomes a table
  // column in field order. Relation fields also become columns; they take no row bytes.
  if (TrimBlanks(expressions).empty()) {
    for (int number : relations) {
      TVdbRelation* r = Session.Relation(number);
      if (r == nullptr) continue;
      for (int f = 1; f <= r->GetFieldCount(); ++f) {
        const TVdbFieldDesc& d = r->GetFieldDescriptor(f);
        // Unnamed fields, and unstored fields other than Relation ones, get no column.
        if (d.name.empty() || (!d.stored() && d.type != kFtRelation)) continue;
        TVdbColumn c;
        c.Kind = kColumnTable;
        c.ColumnRelation = static_cast<int16_t>(number);
        c.ColumnField = static_cast<int16_t>(f);
        c.Descriptor = d;
        c.Descriptor.name = PlainFieldName(d.name).substr(0, kMaxColumnName);
        if (d.type == kFtLink) {
          // The master table's handle goes into the first two extra bytes, low byte first.
          const int16_t master = Session.HandleOf(Session.FindTable(FieldTarget(d.name)));
          c.Descriptor.extra = {static_cast<uint8_t>(master), static_cast<uint8_t>(master >> 8), 0,
                                0};
        }
        c.RowOffset = offset;
        offset += c.Size();
        Columns.push_back(std::move(c));
      }
    }
  } else {
    // The tables of the list may be named while the columns are compiled.
    const uint64_t saved_tree = Session.TreeSet();
    uint64_t tree = saved_tree;
    for (int number : relations) tree |= RelationBit(number);
    Session.SetTreeSet(tree);
    int position = 0;
    // Blank lines are skipped and do not count toward the position, so default names number only
    // the lines that hold expressions.
    for (const std::string& line : Split(expressions, "\n")) {
      if (line.empty()) continue;
      ++position;
      const int16_t r = DefineExpressionColumn(line, position, offset);
      // On any failure the column list is left empty with FieldCount 0, and the code from the
      // failing line is returned.
      if (r != 0) {
        Session.SetTreeSet(saved_tree);
        Columns.clear();
        FieldCount = 0;
        return r;
      }
    }
    Session.SetTreeSet(saved_tree);
  }
  // The i-th name goes to the i-th column; empty entries keep the default name, and names beyond
  // the last column are ignored.
  const std::vector<std::string> display = Split(names, "\n,");
  for (size_t i = 0; i < display.size() && i < Columns.size(); ++i) {
    std::string name = display[i];
    // SQL hands its aliases over double-quoted.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
      name = TrimBlanks(name.substr(1, name.size() - 2));
    }
    if (!name.empty()) Columns[i].Descriptor.name = name.substr(0, kMaxColumnName);
  }
  // Later columns whose names equal this one, ignoring case, get _1, _2 and so on; for example
  // Name, Column2, Column3, Name becomes Name, Column2, Column3, Name_1.
  for (size_t i = 0; i < Columns.size(); ++i) {
    const std::string name = Columns[i].Descriptor.name;
    int running = 0;
    for (size_t j = i + 1; j < Columns.size(); ++j) {
      if (SameNameNoCase(Columns[j].Descriptor.name, name)) {
        Columns[j].Descriptor.name = name + "_" + std::to_string(++running);
      }
    }
  }
  FieldCount = static_cast<int16_t>(Columns.size());
  return 0;
}

// A field reference in the compiled code takes four bytes: the marker, a relation number and a
// 16-bit column number that ColumnField maps to a field. The loop bound keeps all four bytes
// inside the code.
bool TVdbCursor::ReadsWideColumn(const std::string& code) {
  // Any byte that could start a column reference counts: a byte of an
  // operand taken for one only makes a text column wide that need not be.
  const auto* bytes = reinterpret_cast<const uint8_t*>(code.data());
  for (size_t i = 0; i + 3 < code.size(); ++i) {
    if (bytes[i] != kCField) continue;
    TVdbRelation* r = Session.Relation(bytes[i + 1]);
    const int field = r != nullptr ? r->DataFile->ColumnField(ReadU16(bytes + i + 2)) : 0;
    if (field == 0) continue;
    const uint8_t type = r->GetFieldDescriptor(field).type;
    if (type == kFtWideString || type == kFtWideMemo) return true;
  }
  return false;
}

// Compiles one expression line, appends it as a column at the current offset and moves the offset
// past the column's storage. It returns -46 when the line does not compile or when an aggregate's
// argument is not numeric, and 0 otherwise.
int16_t TVdbCursor::DefineExpressionColumn(const std::string& text, int position, int32_t& offset) {
  TVdbServices& services = Services();
  TVdbCoreCoder& coder = CoderOf(services);
  TVdbCoreSolver& solver = SolverOf(services);
  uint64_t mask = 0;
  std::string code;
  std::u16string source;
  // A line that is not valid UTF-8 is reported as an invalid character before anything is
  // compiled.
  if (!Utf8ToUtf16(text, source)) {
    Report(kErrInvalidCharacter, "U+FFFD");
    return kResultColumnsFailed;
  }
  if (coder.TranslateText(0, RelationNumber, source, mask, code) != 0) {
    return kResultColumnsFailed;
  }
  TVdbColumn c;
  c.RowOffset = offset;
  c.Code = code;
  const auto* bytes = reinterpret_cast<const uint8_t*>(code.data());
  // A single column reference is a table column.
  if (code.size() == 4 && bytes[0] == kCField) {
    TVdbRelation* r = Session.Relation(bytes[1]);
    const int field = r != nullptr ? r->DataFile->ColumnField(ReadU16(bytes + 2)) : 0;
    if (field != 0) {
      const TVdbFieldDesc& d = r->GetFieldDescriptor(field);
      c.Kind = kColumnTable;
      c.Code.clear();
      c.ColumnRelation = bytes[1];
      c.ColumnField = static_cast<int16_t>(field);
      c.Descriptor = d;
      c.Descriptor.name = PlainFieldName(d.name).substr(0, kMaxColumnName);
      if (d.type == kFtLink) {
        const int16_t master = Session.HandleOf(Session.FindTable(FieldTarget(d.name)));
        c.Descriptor.extra = {static_cast<uint8_t>(master), static_cast<uint8_t>(master >> 8), 0,
                              0};
      }
      offset += c.Size();
      Columns.push_back(std::move(c));
      return 0;
    }
  }
  // A single aggregate.
  if (code.size() == 3 && bytes[0] == kCVariable) {
    auto* agg = dynamic_cast<TVdbDefVariable*>(services.Variables().Variable(ReadU16(bytes + 1)));
    const uint8_t kind = agg != nullptr && agg->Name().size() >= 2
                             ? static_cast<uint8_t>(agg->Name()[0])
                             : uint8_t{0};
    if (kind >= kCSum && kind <= kCZCount) {
      const std::string argument = agg->Name().substr(2);
      const auto* a = reinterpret_cast<const uint8_t*>(argument.data());
      // Counts need no numeric argument.
      const bool counts = kind == kCCount || kind == kCZCount;
      uint8_t type = kFtFloat;
      const TVdbFieldDesc* source = nullptr;
      TVdbRelation* source_relation = nullptr;
      int source_field = 0;
      if (argument.size() == 4 && a[0] == kCField) {
        source_relation = Session.Relation(a[1]);
        source_field =
            source_relation != nullptr ? source_relation->DataFile->ColumnField(ReadU16(a + 2)) : 0;
        if (source_field != 0) source = &source_relation->GetFieldDescriptor(source_field);
      }
      bool numeric = true;
      // For a plain field argument, its type decides: text, memo, blob, relation and GUID fields
      // are not numeric.
      if (source != nullptr) {
        switch (source->type) {
          case kFtString:
          case kFtWideString:
          case kFtMemo:
          case kFtWideMemo:
          case kFtBlob:
          case kFtRelation:
          case kFtGuid:
            numeric = false;
            break;
          default:
            break;
        }
      } else if (!counts) {
        TVdbVariant v;
        // For any other argument, analysis mode gives the value's type. If that is empty, a test
        // on the current record is tried, and a failure there counts as the number 0.
        if (solver.EvaluateValue(argument, kModeAnalysis, v) > 0) return kResultColumnsFailed;
        if (v.type == vtEmpty && solver.EvaluateValue(argument, kModeTest, v) > 0) {
          services.ClearError();
          v.SetNumber(0);
        }
        numeric = v.IsNumber() || v.type == vtEmpty;
      }
      if (!numeric && !counts) {
        Report(kErrAggregateNotNumeric, "");
        return kResultColumnsFailed;
      }
      const bool by_type = kind == kCMax || kind == kCMin;
      // Max and Min keep the source field's type, with AutoInc and Link reported as Integer; every
      // other case is a float. So Max(Prio) is a small integer and Sum(Prio) is a float.
      if (by_type && source != nullptr) {
        type = source->type == kFtAutoInc || source->type == kFtLink ? uint8_t{kFtInteger}
                                                                     : source->type;
      }
      c.Kind = kColumnAggregate;
      c.Descriptor.type = type;
      c.Descriptor.display_width = 12;
      // A date gets size 3 and no nullable flag. Every other type gets the value size from
      // AggregateValueSize and is marked nullable.
      if (type == kFtDate) {
        c.Descriptor.size_less_one = 3;
      } else {
        c.Descriptor.size_less_one = static_cast<uint16_t>(AggregateValueSize(type));
        c.Descriptor.flags = kFieldNullable;
      }
      if (source != nullptr && source->type == kFtEnum) {
        // An Enum source passes its values on as a comma-joined list, which EnumValueOf and
        // GetColumnValue split again.
        const auto& values = source_relation->DataFile->value_list(source_field);
        for (size_t i = 0; i < values.size(); ++i) {
          if (i > 0) c.ValueList += ",";
          c.ValueList += values[i];
        }
      }
      c.Descriptor.name = "Column" + std::to_string(position);
      offset += c.Size();
      Columns.push_back(std::move(c));
      return 0;
    }
  }
  // Anything else is computed: its type is that of its value over values
  // of its columns' types (no row need be there yet).
  TVdbVariant v;
  // The type is found in three tries: analysis mode, then sample mode, then a test on the current
  // record. Errors from the later two are cleared, and if all fail the value counts as the number
  // 0.
  if (solver.EvaluateValue(code, kModeAnalysis, v) > 0) return kResultColumnsFailed;
  if (v.type == vtEmpty && solver.EvaluateValue(code, kModeSample, v) > 0) {
    services.ClearError();
    v.Clear();
  }
  if (v.type == vtEmpty && solver.EvaluateValue(code, kModeTest, v) > 0) {
    // The value depends on a record it could not be computed for here.
    services.ClearError();
    v.SetNumber(0);
  }
  c.Kind = kColumnComputed;
  c.Descriptor.flags = kFieldComputed;
  c.Descriptor.display_width = 12;
  // A number, null or empty value makes an 8-byte float. Text becomes wide if the code reads a
  // wide field or the value holds a character UnstorableCharacter flags; otherwise it becomes 256
  // bytes of narrow text.
  if (v.IsNumber() || v.type == vtNull || v.type == vtEmpty) {
    c.Descriptor.type = kFtFloat;
    c.Descriptor.size_less_one = 7;
  } else if (ReadsWideColumn(code) || !UnstorableCharacter(v.text).empty()) {
    // Text made from wide text is wide: 255 characters of UTF-16.
    c.Descriptor.type = kFtWideString;
    c.Descriptor.size_less_one = 2 * 255;
  } else {
    c.Descriptor.type = kFtString;
    c.Descriptor.size_less_one = 255;
  }
  c.Descriptor.name = "Column" + std::to_string(position);
  offset += c.Size();
  Columns.push_back(std::move(c));
  return 0;
}

// Columns are numbered from 1; a number outside 1 to ColumnCount gives null.
const TVdbColumn* TVdbCursor::Column(int column) const {
  if (column < 1 || column > ColumnCount()) return nullptr;
  return &Columns[static_cast<size_t>(column - 1)];
}

int TVdbCursor::ColumnByName(const std::string& text) const {
  std::string name = text;
  // One leading '$' is dropped.
  if (!name.empty() && name[0] == '$') name.erase(0, 1);
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
        return std::isdigit(static_cast<unsigned char>(ch)) != 0;
      })) {
    // More than six digits is rejected before stoi, so the conversion cannot overflow an int.
    if (name.size() > 6) return kResultUnknownColumn;
    const int n = std::stoi(name);
    return n >= 1 && n <= ColumnCount() ? n : kResultUnknownColumn;
  }
  std::string table;
  // A "table.column" name looks only at table columns whose data file, without its directory, is
  // named table + ".dat", ignoring case; for example "Tasks.Name" needs Tasks.dat.
  const size_t dot = name.find('.');
  if (dot != std::string::npos) {
    table = name.substr(0, dot);
    name = name.substr(dot + 1);
    if (!name.empty() && name[0] == '$') name.erase(0, 1);
  }
  for (int i = 1; i <= ColumnCount(); ++i) {
    const TVdbColumn& c = Columns[static_cast<size_t>(i - 1)];
    if (!table.empty()) {
      if (c.Kind != kColumnTable) continue;
      TVdbRelation* r = Session.Relation(c.ColumnRelation);
      if (r == nullptr) continue;
      const std::string& file = r->DataFile->file_name();
      const size_t sep = file.find_last_of("/\\");
      if (!SameNameNoCase(sep == std::string::npos ? file : file.substr(sep + 1), table + ".dat")) {
        continue;
      }
    }
    // The first match wins, and DefineColumns has already made the names unique.
    if (SameNameNoCase(c.Descriptor.name, name)) return i;
  }
  return kResultUnknownColumn;
}

// Both outputs are cleared first. A computed or aggregate column, or a column whose relation is
// gone, answers 0 with both strings empty.
int16_t TVdbCursor::GetColumnSource(int column, std::string& table, std::string& field) const {
  table.clear();
  field.clear();
  const TVdbColumn* c = Column(column);
  if (c == nullptr) return kResultUnknownColumn;
  if (c->Kind != kColumnTable) return 0;
  TVdbRelation* r = Session.Relation(c->ColumnRelation);
  if (r == nullptr) return 0;
  table = r->GetTableName();
  field = PlainFieldName(r->GetFieldDescriptor(c->ColumnField).name);
  return 0;
}

int32_t TVdbCursor::RowSize() const {
  if (Columns.empty()) return 0;
  // Because columns lie back to back, the row ends where the last column ends; for example 21 + 8
  // + 256 + 21 for four columns.
  return Columns.back().RowOffset + Columns.back().Size();
}

// Returns the 1-based index of the value, matched without case, or 0 when the value is not in the
// list. Computed columns have no values and answer -10.
int32_t TVdbCursor::EnumValueOf(int column, const std::string& value) const {
  const TVdbColumn* c = Column(column);
  if (c == nullptr || c->Kind == kColumnComputed) return kResultUnknownColumn;
  std::vector<std::string> values;
  if (c->Kind == kColumnTable) {
    TVdbRelation* r = Session.Relation(c->ColumnRelation);
    if (r == nullptr) return kResultUnknownColumn;
    values = r->DataFile->value_list(c->ColumnField);
  } else {
    values = Split(c->ValueList, ",");
  }
  for (size_t i = 0; i < values.size(); ++i) {
    if (SameNameNoCase(values[i], value)) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

int16_t TVdbCursor::GetColumnInfo(int column, TVdbFieldInfo& info) const {
  const TVdbColumn* c = Column(column);
  if (c == nullptr) return kResultUnknownColumn;
  info = TVdbFieldInfo{};
  info.number = static_cast<int16_t>(column);
  info.name = c->Descriptor.name;
  const TVdbFieldDesc& d = c->Descriptor;
  // Char columns are reported as String.
  info.type = d.type == kFtChar ? uint16_t{kFtString} : d.type;
  if (d.nullable()) info.flags |= kInfoNullFlag;
  if (c->Kind != kColumnTable) {
    if (c->Kind == kColumnComputed) info.flags |= kInfoCalculated;
    info.details = c->ValueList;
    // A computed string stores 256 bytes, so it reports 255: the terminator, and the null byte of
    // a nullable column, are left out.
    if (d.type == kFtString) info.size = d.storage() - 1 - (d.nullable() ? 1 : 0);
    if (d.type == kFtWideString) info.size = (d.storage() - 1 - (d.nullable() ? 1 : 0)) / 2;
    return 0;
  }
  TVdbRelation* r = Session.Relation(c->ColumnRelation);
  if (r == nullptr) return kResultUnknownColumn;
  TVdbDataFile& file = *r->DataFile;
  const TVdbFieldDesc& f = r->GetFieldDescriptor(c->ColumnField);
  if ((f.flags & kFieldComputed) != 0) {
    info.flags |= kInfoCalculated;
    auto it = file.computations().find(c->ColumnField);
    if (it != file.computations().end()) info.expression = it->second;
  } else if ((f.flags & kFieldHasRange) != 0) {
    info.flags |= kInfoRange;
    auto it = file.ranges().find(c->ColumnField);
    if (it != file.ranges().end()) {
      char text[80];
      // The range is written as "min;max" with up to 15 significant digits each.
      std::snprintf(text, sizeof text, "%.15g;%.15g", it->second.first, it->second.second);
      info.expression = text;
    }
  }
  switch (f.type) {
    case kFtChar:
      info.size = 1;
      break;
    case kFtString:
      // A 21-byte, non-nullable Title reports 20.
      info.size = f.storage() - 1 - (f.nullable() ? 1 : 0);
      break;
    case kFtWideString:
      // Wide text loses its two terminator bytes and the null byte, then is halved to a count of
      // characters.
      info.size = (f.storage() - 2 - (f.nullable() ? 1 : 0)) / 2;
      break;
    case kFtFloat:
      // A float's size is the low four bits of its display width.
      info.size = f.display_width & 0x0F;
      break;
    case kFtAutoInc:
      info.size = 1;
      // The AutoInc details come from the description of index 1, "$Title:21" in the tests.
      info.details = r->GetIndexDescription(1, true, false, false);
      break;
    case kFtEnum: {
      const auto& values = file.value_list(c->ColumnField);
      for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) info.details += ",";
        info.details += values[i];
      }
      break;
    }
    case kFtLink:
    case kFtRelation:
      info.details = FieldTarget(f.name);
      break;
    default:
      break;
  }
  return 0;
}

int16_t TVdbCursor::GetColumnValue(const uint8_t* row, int column, int kind, void* target,
                                   int32_t size, bool& is_null) {
  const TVdbColumn* c = Column(column);
  if (c == nullptr) return kResultUnknownColumn;
  // Non-table columns are read at level 3, and table columns at their data file's level.
  int level = 3;
  std::vector<std::string> values;
  if (c->Kind == kColumnTable) {
    TVdbRelation* r = Session.Relation(c->ColumnRelation);
    if (r == nullptr) return kResultBadRelation;
    level = r->DataFile->level();
    if (c->Descriptor.type == kFtEnum) values = r->DataFile->value_list(c->ColumnField);
  } else if (!c->ValueList.empty()) {
    // Splits the aggregate's Enum list at commas without trimming, to match how it was joined.
    size_t start = 0;
    for (;;) {
      const size_t comma = c->ValueList.find(',', start);
      values.push_back(c->ValueList.substr(
          start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  // Returns -17 when the column's relation is gone and -203 when the stored value cannot be
  // converted to the asked kind.
  if (!TVdbRelation::GetFieldValue(row + c->RowOffset, c->Descriptor, level, kind, is_null, size,
                                   target, values.empty() ? nullptr : &values)) {
    return kResultUnspecified;
  }
  return 0;
}

TVdbRelation* TVdbCursor::ColumnTable(const TVdbColumn& c) const {
  if (c.Kind != kColumnTable) return nullptr;
  TVdbRelation* r = Session.Relation(c.ColumnRelation);
  return r != nullptr && r->IsOpen() ? r : nullptr;
}

void TVdbCursor::StoreComputedColumn(const TVdbColumn& c, uint8_t* row) {
  uint8_t* target = row + c.RowOffset;
  // The column's bytes are zeroed first, so any early return leaves a zero or empty value.
  std::memset(target, 0, static_cast<size_t>(c.Size()));
  TVdbServices& services = Services();
  if (c.Kind == kColumnAggregate) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.Code.data());
    auto* agg = dynamic_cast<TVdbDefVariable*>(services.Variables().Variable(ReadU16(bytes + 1)));
    if (agg == nullptr) return;
    // An aggregate with no value is stored as null.
    const double value = agg->number;
    // The language counts days from the year 0: a date column keeps the
    // packed date, a date-time column days since 30 December 1899.
    if (c.Descriptor.type == kFtDate || c.Descriptor.type == kFtDateTime) {
      int32_t day = 0;
      int32_t ms = 0;
      SplitDateTime(value, day, ms);
      const int32_t packed = agg->has_value ? PackedOfDayNumber(day) : 0;
      if (c.Descriptor.type == kFtDate) {
        TVdbRelation::SetFieldValue(&packed, !agg->has_value, kValueInt32, 3, c.Descriptor, target);
      } else {
        // No value gives 0. Otherwise the day is counted from 30 December 1899 and the
        // milliseconds are added as a fraction of a day, so noon on the following day gives 1.5.
        const double since_1899 = packed == 0 ? 0.0
                                              : day - DayNumberOfPacked(PackDate(1899, 12, 30)) +
                                                    static_cast<double>(ms) / kMillisecondsPerDay;
        TVdbRelation::SetFieldValue(&since_1899, !agg->has_value, kValueFloat, 3, c.Descriptor,
                                    target);
      }
      return;
    }
    switch (c.Descriptor.type) {
      case kFtSmallInt:
      case kFtByte:
      case kFtBoolean:
      case kFtEnum:
      case kFtInteger:
      case kFtTime: {
        // Whole values of the column's own type; a time is minutes of the day.
        const auto whole = static_cast<int32_t>(std::llround(value));
        TVdbRelation::SetFieldValue(&whole, !agg->has_value, kValueInt32, 3, c.Descriptor, target);
        return;
      }
      case kFtLargeInt: {
        const auto whole = static_cast<int64_t>(std::llround(value));
        TVdbRelation::SetFieldValue(&whole, !agg->has_value, kValueInt64, 3, c.Descriptor, target);
        return;
      }
      default:
        TVdbRelation::SetFieldValue(&value, !agg->has_value, kValueFloat, 3, c.Descriptor, target);
        return;
    }
  }
  TVdbVariant v;
  // Computed columns are evaluated on the current record, and an error leaves the zeroed bytes.
  if (SolverOf(services).EvaluateValue(c.Code, kModeTest, v) != 0) return;
  if (c.Descriptor.type == kFtFloat) {
    // A non-number stored into a float column becomes 0, and a non-text value stored into a text
    // column becomes empty.
    const double value = v.IsNumber() ? v.number : 0;
    TVdbRelation::SetFieldValue(&value, false, kValueFloat, 3, c.Descriptor, target);
  } else if (c.Descriptor.type == kFtWideString) {
    const std::u16string text = v.IsString() || v.IsMemo() ? v.text : std::u16string();
    TVdbRelation::SetFieldValue(text.c_str(), false, kValueWideText, 3, c.Descriptor, target);
  } else {
    const std::string text = v.IsString() || v.IsMemo() ? NarrowToAnsi(v.text) : std::string();
    TVdbRelation::SetFieldValue(text.c_str(), false, kValueText, 3, c.Descriptor, target);
  }
}

// ---------------------------------------------------------------------------
// Conditions
// ---------------------------------------------------------------------------

int16_t TVdbCursor::CompileCondition(const std::u16string& text, std::string& code) {
  code.clear();
  // Without its table the cursor compiles nothing and answers -17 with empty code.
  if (Relation() == nullptr) return -17;
  TVdbServices& services = Services();
  const uint8_t saved_current = Session.CurrentRelation();
  // Compiles with this cursor's relation current; the saved relation is restored before every
  // return below.
  Session.SetCurrentRelation(RelationNumber);
  services.SetErrorPosition(0);
  // Result column names stand for their columns; a table column under its
  // own field name needs no definition.
  TVdbVariables& vars = services.Variables();
  // Computed columns are defined as temporary names for their code, and table columns as field
  // references. Aggregate columns are left out, so their names are unknown in conditions.
  for (const TVdbColumn& c : Columns) {
    if (c.Kind == kColumnAggregate) continue;
    if (c.Kind == kColumnComputed) {
      vars.DefineTemporary(c.Descriptor.name, c.Code);
      continue;
    }
    TVdbRelation* r = Session.Relation(c.ColumnRelation);
    if (r == nullptr) continue;
    const std::string field_name = PlainFieldName(r->GetFieldDescriptor(c.ColumnField).name);
    // A column of this relation that still carries its field's name compiles as that field without
    // any help.
    if (SameNameNoCase(field_name, c.Descriptor.name) && c.ColumnRelation == RelationNumber)
      continue;
    int column = 0;
    // Finds the column number that maps to the field; if several do, the last one is used.
    for (int k = 1; k <= r->DataFile->column_count(); ++k) {
      if (r->DataFile->ColumnField(k) == c.ColumnField) column = k;
    }
    std::string ref;
    PutU8(ref, kCField);
    PutU8(ref, static_cast<uint32_t>(c.ColumnRelation));
    PutU16(ref, static_cast<uint32_t>(column));
    vars.DefineTemporary(c.Descriptor.name, ref);
  }
  uint64_t mask = 0;
  int16_t r = CoderOf(services).TranslateText(0, RelationNumber, text, mask, code);
  // The temporary names are removed before the probe.
  vars.ClearTemporary();
  if (r == 0) {
    // The coder takes operators where they stand; evaluating the code on
    // the current record finds those that cannot stand there.
    int16_t first_error = 0;
    SolverOf(services).EvaluateCondition(code, kModeTest, nullptr, nullptr, &first_error);
    if (IsSyntaxError(first_error)) {
      r = kResultBadCondition;
    } else if (first_error != 0) {
      // A value of this record, not the condition, was at fault.
      services.ClearError();
    }
  }
  Session.SetCurrentRelation(saved_current);
  // On failure the code is emptied, so callers never run a partial program.
  if (r != 0) code.clear();
  return r;
}

int32_t TVdbCursor::Select(const std::u16string& text, int16_t options,
                           const TVdbProgress& progress) {
  std::string code;
  // Any compile failure is reported as -44, including a relation that is gone.
  if (CompileCondition(text, code) != 0) return kResultBadCondition;
  return SelectByCondition(code, options, progress);
}

int16_t TVdbCursor::SetFilterCondition(const std::u16string& text, int16_t options) {
  std::string code;
  if (CompileCondition(text, code) != 0) return kResultBadCondition;
  // The compiled code and options are kept so that ApplyFilter can rerun the filter later.
  FilterText = code;
  FilterOptions = options;
  const int32_t found = ApplyFilter();
  // Errors pass through, and a count of matches becomes 0.
  return found < 0 ? static_cast<int16_t>(found) : int16_t{0};
}

int32_t TVdbCursor::ApplyFilter() {
  // Clearing first makes the filter's matches replace the selection rather than add to it.
  Selection.Clear();
  return SelectByCondition(FilterText, FilterOptions, {});
}

void TVdbCursor::RefreshRelations() {
  const uint64_t set = RelationSet | LinkedSet;
  // Visits relations 1 to 62 of the cursor's own and linked sets.
  for (int n = 1; n <= 62; ++n) {
    if ((set & RelationBit(n)) == 0) continue;
    TVdbRelation* r = Session.Relation(n);
    if (r == nullptr || !r->IsOpen()) continue;
    // A lock takes in what other processes changed.
    if (r->LockTableRead() == 0) r->UnlockTableRead();
  }
}

// ---------------------------------------------------------------------------
// Field information records
// ---------------------------------------------------------------------------

namespace {

void PutText(uint8_t* out, size_t room, const std::string& text) {
  std::memset(out, 0, room);
  // Copies at most room - 1 bytes, so every slot ends in a NUL; a 50-character name keeps its
  // first 40.
  std::memcpy(out, text.data(), std::min(text.size(), room - 1));
}

std::string GetText(const uint8_t* in, size_t room) {
  size_t n = 0;
  while (n < room && in[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(in), n);
}

}  // namespace

void TVdbFieldInfo::Encode(uint8_t* out) const {
  // Layout: number at bytes 0-1, name at 2-42, flags at 43, expression at 44-299, details at
  // 300-555, type at 556-557 and size at 558-561, all integers little-endian, 562 bytes in all.
  std::memset(out, 0, kEncodedSize);
  out[0] = static_cast<uint8_t>(number);
  out[1] = static_cast<uint8_t>(static_cast<uint16_t>(number) >> 8);
  PutText(out + 2, 41, name);
  out[43] = flags;
  PutText(out + 44, 256, expression);
  PutText(out + 300, 256, details);
  out[556] = static_cast<uint8_t>(type);
  out[557] = static_cast<uint8_t>(type >> 8);
  const auto s = static_cast<uint32_t>(size);
  for (int i = 0; i < 4; ++i) out[558 + i] = static_cast<uint8_t>(s >> (8 * i));
}

TVdbFieldInfo TVdbFieldInfo::Decode(const uint8_t* in) {
  TVdbFieldInfo info;
  info.number = static_cast<int16_t>(in[0] | (in[1] << 8));
  info.name = GetText(in + 2, 41);
  info.flags = in[43];
  info.expression = GetText(in + 44, 256);
  info.details = GetText(in + 300, 256);
  info.type = static_cast<uint16_t>(in[556] | (in[557] << 8));
  uint32_t s = 0;
  // Reassembling through uint32 lets negative sizes round-trip unchanged.
  for (int i = 0; i < 4; ++i) s |= static_cast<uint32_t>(in[558 + i]) << (8 * i);
  info.size = static_cast<int32_t>(s);
  return info;
}

}  // namespace vdb
