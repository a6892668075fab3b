// The interface's cursors: opening and closing them, their columns, moving
// through the records and reading them into the caller's row buffer.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/api_support.h"
#include "engine/util/byte_order.h"
#include "engine/util/code_pages.h"
#include "engine/util/wide_string.h"

namespace vdb::api {

namespace {

// Takes the text between the last '(' and the last ')' of a field name, so "Customer(Clients)"
// gives "Clients". It gives an empty string when either bracket is missing or the last ')' comes
// before the last '(', as in "a(b)c(". LinkText uses the result as the master table's name.
std::string FieldTarget(const std::string& name) {
  const size_t open = name.rfind('(');
  const size_t close = name.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  return name.substr(open + 1, close - open - 1);
}

// Bytes a value of a kind needs in the caller's buffer (text kinds: one).
int32_t NeededBytes(const TVdbColumn& column, int kind) {
  // EngGetColumnValue compares the caller's size with this before any read and answers
  // kBusyOrTooSmall when it is smaller. For example, asking for VDB_VALUE_INT64 with a size of 4
  // fails here, while the native kind checks against the column's own size.
  switch (kind) {
    case VDB_VALUE_NATIVE:
      return column.Size();
    case VDB_VALUE_INT32:
      return 4;
    case VDB_VALUE_FLOAT:
    case VDB_VALUE_INT64:
      return 8;
    case VDB_VALUE_WIDE_TEXT:
      return 2;
    default:
      return 1;
  }
}

// A column's value as UTF-8: its wide text where the column has one, else
// its 8-bit text, cut to whole characters.
int16_t GetUtf8(TVdbCursor& c, const uint8_t* row, int16_t column, char* buffer, int32_t size,
                bool& is_null) {
  // Every code unit gives at least one byte, so no more are needed than the
  // buffer's bytes.
  const size_t units = std::min<size_t>(static_cast<size_t>(size), 32768) + 1;
  // The wide buffer holds one more unit than the capped size. For a size of 10 that is 11 units,
  // offered as 22 bytes. Filling it with zeros means a value shorter than the buffer ends in a
  // terminator.
  std::vector<char16_t> wide(units, 0);
  std::u16string text;
  // Wide text is tried first. Any nonzero result sends the read to the 8-bit text below.
  if (c.GetColumnValue(row, column, kValueWideText, wide.data(), static_cast<int32_t>(units * 2),
                       is_null) == 0) {
    // Only the units up to the first zero are taken.
    text.assign(wide.data());
  } else {
    std::vector<char> narrow(units, 0);
    const int16_t r = c.GetColumnValue(row, column, kValueText, narrow.data(),
                                       static_cast<int32_t>(units), is_null);
    // If the 8-bit read also fails, its code is returned and the caller's buffer is left
    // untouched.
    if (r != 0) return r;
    // Each 8-bit byte becomes one UTF-16 unit through AnsiToUnicode, so both sources reach the
    // same conversion to UTF-8.
    for (const char* p = narrow.data(); *p != 0; ++p) text.push_back(AnsiToUnicode(*p));
  }
  // The result is kOk whichever form was read. The null flag is the one the successful read set.
  CopyUtf8(Utf16ToUtf8(text), buffer, size);
  return kOk;
}

// Stores UTF-8 text. Text Windows-1252 holds goes in as 8-bit text, which
// every column takes as such (a wide column exactly, an 8-bit one with its
// checks); any other text as wide text, which an 8-bit column refuses with
// the character named. Malformed UTF-8 is refused.
int16_t SetUtf8(TVdbBrowser& b, uint8_t* row, int16_t column, const char* source) {
  std::u16string text;
  // Malformed UTF-8 ends the call here with kUnspecified, before the column is looked at.
  if (!Utf8ToUtf16(source, text)) return kUnspecified;
  std::string narrow;
  char32_t bad = 0;
  // Utf16ToAnsi fails when some character has no 8-bit form and puts that character in bad. Only
  // then is the column's type checked.
  if (Utf16ToAnsi(text, narrow, &bad)) {
    return b.SetColumnValue(row, column, kValueText, narrow.c_str(), false);
  }
  const uint8_t type = b.Column(column)->Descriptor.type;
  // Only wide string and wide memo columns can take text outside the 8-bit set. Any other column
  // reports the offending character through the session's services and refuses it.
  if (type != kFtWideString && type != kFtWideMemo) {
    b.Services().ReportError(kErrInvalidCharacter, CharacterName(bad));
    return kUnspecified;
  }
  // The text is laid out as little-endian UTF-16 with two zero bytes at the end. Three units give
  // 8 bytes, the last two zero.
  std::vector<uint8_t> wide(2 * text.size() + 2, 0);
  for (size_t i = 0; i < text.size(); ++i) le::PutU16(wide.data() + 2 * i, text[i]);
  return b.SetColumnValue(row, column, kValueWideText, wide.data(), false);
}

// Restores the pushed positions of the session's cursors down to (and with)
// `cursor`'s, newest first; all of them when cursor is 0.
void PopDownTo(TApiSession& s, int16_t cursor) {
  // A nonzero cursor that was never pushed leaves the stack alone. Without this check the loop
  // below would pop every position on the session.
  if (cursor != 0 && std::find(s.pushed.begin(), s.pushed.end(), cursor) == s.pushed.end()) {
    return;
  }
  // Positions come off newest first. With pushed [3, 5, 7] and cursor 5, the positions of 7 and
  // then 5 are restored and [3] remains.
  while (!s.pushed.empty()) {
    const int16_t top = s.pushed.back();
    s.pushed.pop_back();
    // A handle that no longer names a browser is still taken off the stack, only without a
    // restore.
    if (TVdbBrowser* b = BrowserOf(top)) b->PopPosition();
    if (top == cursor) break;
  }
}

// The Link column's value in a row, or in the cursor's current row.
int16_t LinkText(TVdbCursor& c, const void* row, int column, std::string& text) {
  text.clear();
  const TVdbColumn* col = c.Column(column);
  if (col == nullptr) return kUnknownColumn;
  // Only Link columns of kind kColumnTable are accepted. Other types or kinds give
  // kInvalidExpression and empty text.
  if (col->Descriptor.type != kFtLink || col->Kind != kColumnTable) return kInvalidExpression;
  int32_t value = 0;
  // With a caller's row, the 32-bit little-endian link value is read at the column's row offset.
  if (row != nullptr) {
    value = le::GetI32(static_cast<const uint8_t*>(row) + col->RowOffset);
  } else {
    // Without one, the cursor's current row is built into a private buffer of RowSize bytes, with
    // a negative size taken as zero, and the value is read from there.
    std::vector<uint8_t> own(static_cast<size_t>(std::max(c.RowSize(), 0)));
    if (c.BuildRow(own.data()) < 0) return kUnspecified;
    value = le::GetI32(own.data() + col->RowOffset);
  }
  // A zero link, a missing owner relation or a missing master table all give empty text with kOk.
  // Only lookup and row-building failures count as errors.
  if (value == 0) return kOk;
  TVdbRelation* owner = c.Session.Relation(col->ColumnRelation);
  if (owner == nullptr) return kOk;
  // The master table is the one named in brackets at the end of the owner's field name.
  const int master =
      c.Session.FindTable(FieldTarget(owner->GetFieldDescriptor(col->ColumnField).name));
  TVdbRelation* m = c.Session.Relation(master);
  if (m == nullptr) return kOk;
  text = m->GetLinkDisplayText(value);
  return kOk;
}

}  // namespace

// Restores every pushed position of the session, newest first, and empties its stack.
void PopPushedPositions(TApiSession& session) {
  PopDownTo(session, 0);
}

}  // namespace vdb::api

using namespace vdb;
using namespace vdb::api;

extern "C" {

// OpenRelation also hands back the relation's session, which opens the cursor and gives its
// handle.
int16_t EngOpenCursor(int16_t relation) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = nullptr;
    if (OpenRelation(relation, &s) == nullptr) return kBadRelation;
    return s->session.OpenCursor(relation);
  });
}

// Before the cursor closes, its pushed position and those of any cursors pushed after it are
// restored. This keeps the session's stack free of closed handles.
int16_t EngCloseCursor(int16_t cursor) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    if (TApiSession* s = SessionOfCursor(*c)) PopDownTo(*s, cursor);
    return c->Session.CloseCursor(cursor);
  });
}

int16_t EngGetColumnCount(int16_t cursor) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    return c == nullptr ? kBadCursor : static_cast<int16_t>(c->ColumnCount());
  });
}

// This is the number of bytes a row buffer passed to EngGetRecord, EngInitRecord or EngPutRecord
// is built from.
int32_t EngGetRecordBufferSize(int16_t cursor) {
  return Guarded<int32_t>([&]() -> int32_t {
    TVdbCursor* c = CursorOf(cursor);
    return c == nullptr ? kBadCursor : c->RowSize();
  });
}

// A null info gives kUnspecified. A negative code from the cursor is passed on and info stays
// unchanged.
int16_t EngGetColumnInfo(int16_t cursor, int16_t column, VdbFieldInfo* info) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    if (info == nullptr) return kUnspecified;
    TVdbFieldInfo described;
    const int16_t r = c->GetColumnInfo(column, described);
    if (r < 0) return r;
    StoreFieldInfo(described, *info);
    return kOk;
  });
}

int16_t EngGetColumnType(int16_t cursor, int16_t column) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    return c == nullptr ? kBadCursor : c->GetColumnType(column);
  });
}

int32_t EngEnumValueOf(int16_t cursor, int16_t column, const char* value) {
  return Guarded<int32_t>([&]() -> int32_t {
    TVdbCursor* c = CursorOf(cursor);
    return c == nullptr ? kBadCursor : c->EnumValueOf(column, TextOf(value));
  });
}

int16_t EngCanModify(int16_t cursor) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    return c == nullptr ? kBadCursor : c->CanModify();
  });
}

// Answers 0 for a cursor moving by index and 1 for one moving by marks or plain position.
int16_t EngIsSequenced(int16_t cursor) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    return c->AccessMode == kAccessByIndex ? int16_t{0} : int16_t{1};
  });
}

int32_t EngGetRecordCount(int16_t cursor) {
  return Guarded<int32_t>([&]() -> int32_t {
    TVdbCursor* c = CursorOf(cursor);
    return c == nullptr ? kBadCursor : c->GetRecordCount();
  });
}

int16_t EngFirst(int16_t cursor) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    return c == nullptr ? kBadCursor : c->First();
  });
}

int16_t EngLast(int16_t cursor) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    return c == nullptr ? kBadCursor : c->Last();
  });
}

int16_t EngSkip(int16_t cursor, int32_t count) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    return c == nullptr ? kBadCursor : c->Skip(count);
  });
}

int32_t EngGotoRecord(int16_t cursor, int32_t number) {
  return Guarded<int32_t>([&]() -> int32_t {
    TVdbCursor* c = CursorOf(cursor);
    return c == nullptr ? kBadCursor : c->GotoPosition(number);
  });
}

int32_t EngGetRecordNumber(int16_t cursor) {
  return Guarded<int32_t>([&]() -> int32_t {
    TVdbCursor* c = CursorOf(cursor);
    return c == nullptr ? kBadCursor : c->GetRecordNumber();
  });
}

// Index order has no sequence number, so it gives -1. With marks it gives the 1-based place of the
// current record among the marks. Otherwise it gives the position itself.
int32_t EngGetSequenceNumber(int16_t cursor) {
  return Guarded<int32_t>([&]() -> int32_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    switch (c->AccessMode) {
      case kAccessByIndex:
        return -1;
      case kAccessByMarks:
        return c->Marks.IndexOf(c->GetPosition()) + 1;
      default:
        return c->GetPosition();
    }
  });
}

// Reverses EngGetSequenceNumber. With marks, a position of 2 moves to the record the second mark
// holds. The move counts only if GotoPosition lands on exactly that record, and then the position
// asked for is returned; otherwise -1 is returned.
int32_t EngSetSequenceNumber(int16_t cursor, int32_t position) {
  return Guarded<int32_t>([&]() -> int32_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    int32_t record = 0;
    switch (c->AccessMode) {
      case kAccessByIndex:
        return -1;
      case kAccessByMarks: {
        if (position < 1) return -1;
        const std::optional<int32_t> mark = c->Marks.ValueAt(position - 1);
        if (!mark) return -1;
        record = *mark;
        break;
      }
      default:
        record = position;
        break;
    }
    if (record < 1 || c->GotoPosition(record) != record) return -1;
    return position;
  });
}

// The cursor writes its current record into the caller's buffer, which must hold
// EngGetRecordBufferSize bytes.
int16_t EngGetRecord(int16_t cursor, void* row) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    if (row == nullptr) return kUnspecified;
    return c->BuildRow(static_cast<uint8_t*>(row));
  });
}

// Only browsers take records, so a cursor handle without one answers kBadCursor here.
int16_t EngPutRecord(int16_t cursor, const void* row) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbBrowser* b = BrowserOf(cursor);
    if (b == nullptr) return kBadCursor;
    if (row == nullptr) return kUnspecified;
    return b->PutRecord(static_cast<const uint8_t*>(row));
  });
}

// The browser fills the caller's buffer, which must be non-null.
int16_t EngInitRecord(int16_t cursor, void* row) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbBrowser* b = BrowserOf(cursor);
    if (b == nullptr) return kBadCursor;
    if (row == nullptr) return kUnspecified;
    return b->InitRecord(static_cast<uint8_t*>(row));
  });
}

// The offset is added to the row pointer, so a caller can keep the record inside a larger buffer.
int16_t EngGetColumnValue(int16_t cursor, const void* row, int32_t offset, int16_t column,
                          int16_t kind, void* buffer, int32_t size, int16_t* is_null) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    const TVdbColumn* col = c->Column(column);
    if (col == nullptr) return kUnknownColumn;
    if (row == nullptr || buffer == nullptr || offset < 0 || kind < VDB_VALUE_NATIVE ||
        kind > VDB_VALUE_UTF8) {
      return kUnspecified;
    }
    // The size check comes after the argument checks, so a null buffer reports kUnspecified even
    // when the size is also too small.
    if (size < NeededBytes(*col, kind)) return kBusyOrTooSmall;
    bool null_value = false;
    const uint8_t* at = static_cast<const uint8_t*>(row) + offset;
    // UTF-8 is built from the wide or 8-bit value by GetUtf8. Every other kind goes to the cursor
    // unchanged.
    const int16_t r = kind == VDB_VALUE_UTF8
                          ? GetUtf8(*c, at, column, static_cast<char*>(buffer), size, null_value)
                          : c->GetColumnValue(at, column, kind, buffer, size, null_value);
    // is_null may be null. When it is given, it is set whatever the read returned.
    if (is_null != nullptr) *is_null = null_value ? 1 : 0;
    return r;
  });
}

int16_t EngSetColumnValue(int16_t cursor, void* row, int16_t column, int16_t kind,
                          const void* source, int16_t options) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbBrowser* b = BrowserOf(cursor);
    if (b == nullptr) return kBadCursor;
    if (b->Column(column) == nullptr) return kUnknownColumn;
    // Bit 0 of options asks for a null value, and then source may be null.
    const bool null_value = (options & 1) != 0;
    if (row == nullptr || (source == nullptr && !null_value) || kind < VDB_VALUE_NATIVE ||
        kind > VDB_VALUE_UTF8) {
      return kUnspecified;
    }
    // A UTF-8 value goes through SetUtf8 and its checks. A null UTF-8 value takes the general path
    // below.
    if (kind == VDB_VALUE_UTF8 && !null_value) {
      return SetUtf8(*b, static_cast<uint8_t*>(row), column, static_cast<const char*>(source));
    }
    // A null value reads nothing from the source.
    const int64_t nothing = 0;
    // For a null value with no source, the browser is pointed at eight zero bytes instead of a
    // null pointer.
    return b->SetColumnValue(static_cast<uint8_t*>(row), column, kind,
                             source != nullptr ? source : &nothing, null_value);
  });
}

// When the lookup fails, the buffer gets empty text and the negative code is returned.
int16_t EngGetValueText(int16_t cursor, const char* name, char* buffer, int32_t size) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    std::string text;
    const int16_t r = c->GetValueText(TextOf(name), text);
    CopyText(r < 0 ? std::string() : text, buffer, size);
    return r < 0 ? r : kOk;
  });
}

int16_t EngGetLinkTextOfColumn(int16_t cursor, const void* row, int16_t column, char* buffer,
                               int32_t size) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    std::string text;
    // LinkText clears the text first, so on any error the buffer gets empty text along with the
    // code.
    const int16_t r = LinkText(*c, row, column, text);
    CopyText(text, buffer, size);
    return r;
  });
}

int16_t EngGetLinkTextByName(int16_t cursor, const void* row, const char* column, char* buffer,
                             int32_t size) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    const int number = c->ColumnByName(TextOf(column));
    std::string text;
    // A name the cursor does not know gives kUnknownColumn and an empty buffer.
    const int16_t r = number < 0 ? kUnknownColumn : LinkText(*c, row, number, text);
    CopyText(text, buffer, size);
    return r;
  });
}

int32_t EngGetAutoIncValue(int16_t cursor) {
  return Guarded<int32_t>([&]() -> int32_t {
    TVdbBrowser* b = BrowserOf(cursor);
    if (b == nullptr) return kBadCursor;
    TVdbRelation* r = b->Relation();
    // The value is read from the browser's own record, and only when that record has the data
    // file's record size. A table without an auto-increment field, a record of another size or a
    // failed read all give 0.
    if (r == nullptr || !r->DataFile->has_autoinc() ||
        b->Record.size() != static_cast<size_t>(r->DataFile->record_size())) {
      return 0;
    }
    int32_t value = 0;
    bool null_value = false;
    if (!r->GetField(b->Record.data(), r->DataFile->autoinc_field(), kValueInt32, null_value,
                     sizeof value, &value)) {
      return 0;
    }
    return value;
  });
}

int16_t EngSetAutoIncValue(int16_t cursor, int32_t value) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbBrowser* b = BrowserOf(cursor);
    if (b == nullptr) return kBadCursor;
    TVdbRelation* r = b->Relation();
    if (r == nullptr || !r->DataFile->has_autoinc() ||
        b->Record.size() != static_cast<size_t>(r->DataFile->record_size())) {
      return kNoAutoInc;
    }
    // This writes into the browser's record rather than a caller's row. A table without an
    // auto-increment field gives kNoAutoInc.
    if (!r->SetField(b->Record.data(), r->DataFile->autoinc_field(), &value, false, kValueInt32)) {
      return kUnspecified;
    }
    return kOk;
  });
}

int16_t EngGetTableLevel(int16_t cursor) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    TVdbRelation* r = c->Relation();
    // The level comes from the relation's data file.
    return r == nullptr ? kBadRelation : static_cast<int16_t>(r->DataFile->level());
  });
}

int16_t EngGetCursorTableName(int16_t cursor, char* buffer, int32_t size, int16_t with_path) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    TVdbRelation* r = c->Relation();
    if (r == nullptr) return kBadRelation;
    // A nonzero with_path asks TableNameOf for the name with its path.
    CopyText(TableNameOf(*r, with_path != 0), buffer, size);
    return kOk;
  });
}

int16_t EngPushPosition(int16_t cursor) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbBrowser* b = BrowserOf(cursor);
    if (b == nullptr) return kBadCursor;
    TApiSession* s = SessionOfCursor(*b);
    // One pushed position per cursor: the locks it holds are counted once.
    if (s == nullptr || std::find(s->pushed.begin(), s->pushed.end(), cursor) != s->pushed.end()) {
      return kWrongContext;
    }
    const int16_t r = b->PushPosition();
    // The cursor joins the stack only when the browser's push succeeded, so a failed push leaves
    // nothing to pop.
    if (r == 0) s->pushed.push_back(cursor);
    return r;
  });
}

int16_t EngPopPosition(int16_t cursor) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbBrowser* b = BrowserOf(cursor);
    if (b == nullptr) return kBadCursor;
    TApiSession* s = SessionOfCursor(*b);
    // The positions share one stack: only the newest may be taken off.
    if (s == nullptr || s->pushed.empty() || s->pushed.back() != cursor) return kWrongContext;
    s->pushed.pop_back();
    return b->PopPosition();
  });
}

int16_t EngSetMoveCallback(int16_t cursor, VdbMoveCallback callback) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    if (callback == nullptr) {
      c->OnRecordMoved = nullptr;
    } else {
      // The C function pointer is wrapped in a closure that passes the session, handle, new number
      // and old number on unchanged. A null callback clears the hook instead.
      c->OnRecordMoved = [callback](int16_t session, int16_t handle, int32_t new_number,
                                    int32_t old_number) {
        callback(session, handle, new_number, old_number);
      };
    }
    return kOk;
  });
}

}  // extern "C"
