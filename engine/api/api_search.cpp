// The interface's orders, filters, selections and searches, and the cursors
// that follow another cursor's record (link and detail cursors).
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/api/api_support.h"
#include "engine/api/filter_sql.h"
#include "engine/expr/solver.h"
#include "engine/files/index/index_file.h"
#include "engine/session/variant.h"
#include "engine/util/byte_order.h"
#include "engine/util/key_text.h"

namespace vdb::api {

namespace {

// Size in bytes of the uint64_t tag written after the compiled code; the length stored before the
// code counts it.
constexpr size_t kTagSize = 8;

// A null callback becomes an empty progress function. Otherwise each report calls the C callback
// and converts its answer to int.
TVdbProgress ProgressOf(VdbProgressCallback callback) {
  if (callback == nullptr) return {};
  return
      [callback](int32_t done, int32_t total) { return static_cast<int>(callback(done, total)); };
}

// Compiled code handed to a caller carries a tag of this process, its
// session and the code, so that only code the engine made comes back to
// the solver: code is instructions, and bytes from elsewhere could make it
// read outside its buffers.
uint64_t CodeTag(int16_t session, const std::string& code) {
  // The key is drawn once per process, on the first call, from two 32-bit random draws. Code
  // tagged by another process therefore fails the comparison in EngTestCondition.
  static const uint64_t key = [] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  }();
  // The hash starts from a fixed basis mixed with the key. Each byte is XORed in and then
  // multiplied by a fixed odd prime.
  uint64_t h = 0xCBF29CE484222325ull ^ key;
  auto mix = [&h](uint8_t b) {
    h ^= b;
    h *= 0x100000001B3ull;
  };
  // The key's eight bytes go in lowest first, then the session's low and high bytes, then the
  // code. The same code thus gets different tags in different sessions.
  for (int i = 0; i < 8; ++i) mix(static_cast<uint8_t>(key >> (8 * i)));
  mix(static_cast<uint8_t>(session));
  mix(static_cast<uint8_t>(session >> 8));
  for (char c : code) mix(static_cast<uint8_t>(c));
  // A final avalanche so that nearby codes give unrelated tags.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// Builds the name list that TranslateSqlCondition resolves names against. Columns are numbered
// from 1. A column that is not a table column is given type -2. An enum column carries its value
// list, taken from its relation's data file when that relation is open.
std::vector<TSqlFilterColumn> FilterColumns(TVdbCursor& c) {
  std::vector<TSqlFilterColumn> columns;
  for (int i = 1; i <= c.ColumnCount(); ++i) {
    const TVdbColumn& col = *c.Column(i);
    TSqlFilterColumn f;
    f.name = WidenAnsi(col.Descriptor.name);
    f.type = col.Kind == kColumnTable ? col.Descriptor.type : int16_t{-2};
    if (col.Kind == kColumnTable && col.Descriptor.type == kFtEnum) {
      if (TVdbRelation* r = c.Session.Relation(col.ColumnRelation)) {
        for (const std::string& v : r->DataFile->value_list(col.ColumnField)) {
          f.enum_values.push_back(WidenAnsi(v));
        }
      }
    }
    columns.push_back(f);
    // A column of another table may also be named with its table.
    if (col.Kind == kColumnTable && col.ColumnRelation != c.RelationNumber) {
      std::string table;
      std::string field;
      // GetColumnSource returns 0 when it finds the column's table and field. The entry is then
      // added a second time under a qualified name: a column Name from table Tags is listed as
      // both "Name" and "Tags.Name". The plain copy was pushed first, so f can be moved here.
      if (c.GetColumnSource(i, table, field) == 0 && !table.empty()) {
        f.name = WidenAnsi(table + "." + field);
        columns.push_back(std::move(f));
      }
    }
  }
  return columns;
}

}  // namespace

}  // namespace vdb::api

using namespace vdb;
using namespace vdb::api;

extern "C" {

int16_t EngSetIndex(int16_t cursor, const char* name) {
  return Guarded<int16_t>([&]() -> int16_t {
    // Indexes are set only on browser cursors; BrowserOf gives null for other cursors, which
    // answer kBadCursor.
    TVdbBrowser* b = BrowserOf(cursor);
    return b == nullptr ? kBadCursor : b->SetIndex(TextOf(name));
  });
}

int16_t EngSetOrder(int16_t cursor, const char* name, int16_t take_selection) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    // Unlike EngSetIndex, an order can be set on any cursor, and take_selection is reduced to a
    // bool.
    return c == nullptr ? kBadCursor : c->SetOrder(TextOf(name), take_selection != 0);
  });
}

int16_t EngSetFilter(int16_t cursor, const VdbWideChar* condition, int16_t options) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    return c == nullptr ? kBadCursor : c->SetFilterCondition(WideOf(condition), options);
  });
}

int32_t EngSelect(int16_t cursor, const VdbWideChar* condition, int16_t options,
                  VdbProgressCallback progress) {
  return Guarded<int32_t>([&]() -> int32_t {
    TVdbCursor* c = CursorOf(cursor);
    return c == nullptr ? kBadCursor : c->Select(WideOf(condition), options, ProgressOf(progress));
  });
}

int16_t EngSetFiltered(int16_t cursor, int16_t on) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbBrowser* b = BrowserOf(cursor);
    return b == nullptr ? kBadCursor : b->SetFiltered(on != 0);
  });
}

int16_t EngFilterToSql(int16_t cursor, const VdbWideChar* condition, VdbWideChar* buffer,
                       int32_t size) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    std::u16string text;
    TSqlFilterError error;
    // On a failed translation, the error code, its argument and its position are recorded as the
    // session's error. An empty text is then copied to the buffer in place of a translation.
    if (TranslateSqlCondition(WideOf(condition), FilterColumns(*c), text, error) < 0) {
      TVdbServices& services = c->Services();
      services.ReportError(error.code, error.argument);
      // The position is clamped to the int16_t range: a position of 40000 is reported as 32767.
      services.SetErrorPosition(static_cast<int16_t>(std::min(error.position, 32767)));
      CopyWide(std::u16string(), buffer, size);
      return kInvalidExpression;
    }
    CopyWide(text, buffer, size);
    return kOk;
  });
}

int16_t EngCompileCondition(int16_t cursor, void* code, const VdbWideChar* condition,
                            int32_t size) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    if (code == nullptr) return kUnspecified;
    std::string compiled;
    // Compiling comes before the size check, so a buffer that is too small still costs a compile
    // and then returns kBusyOrTooSmall.
    if (c->CompileCondition(WideOf(condition), compiled) != 0) return kBadCondition;
    const uint64_t tag = CodeTag(c->Session.Number(), compiled);
    const size_t length = compiled.size() + kTagSize;
    // The buffer holds a 4-byte little-endian length, the code, then the 8-byte tag. The stored
    // length counts the code and the tag: 20 bytes of code store 28 and need a size of at least
    // 32.
    if (size < 4 || static_cast<size_t>(size) - 4 < length) return kBusyOrTooSmall;
    auto* out = static_cast<uint8_t*>(code);
    le::PutI32(out, static_cast<int32_t>(length));
    std::memcpy(out + 4, compiled.data(), compiled.size());
    le::PutU64(out + 4 + compiled.size(), tag);
    return kOk;
  });
}

int16_t EngTestCondition(int16_t cursor, const void* code) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    if (code == nullptr) return kInvalidExpression;
    const auto* in = static_cast<const uint8_t*>(code);
    const int32_t length = le::GetI32(in);
    // The length must cover at least the tag and at most 1 << 24 bytes. The code length is then
    // taken as the stored length minus 8.
    if (length < static_cast<int32_t>(kTagSize) || length > (1 << 24)) return kInvalidExpression;
    const std::string compiled(reinterpret_cast<const char*>(in + 4),
                               static_cast<size_t>(length) - kTagSize);
    // Only a tag equal to the one CodeTag gives for this session and these exact bytes lets the
    // code reach the solver.
    if (le::GetU64(in + 4 + compiled.size()) != CodeTag(c->Session.Number(), compiled)) {
      return kInvalidExpression;
    }
    TVdbServices& services = c->Services();
    TVdbSession& session = c->Session;
    // The session's current relation is switched to the cursor's relation and the cursor swapped
    // in while the condition runs. Both are undone in reverse order before any result is returned,
    // so an error code still leaves the session as it was.
    const uint8_t current = session.CurrentRelation();
    session.SetCurrentRelation(c->RelationNumber);
    c->SwapIn(false);
    int16_t first_error = 0;
    const bool passes =
        SolverOf(services).EvaluateCondition(compiled, kModeTest, nullptr, nullptr, &first_error);
    c->SwapOut();
    session.SetCurrentRelation(current);
    // Solver errors come back negative whatever their sign: 7 and -7 both give -7. Otherwise the
    // result is 1 when the record passes and 0 when it does not.
    if (first_error != 0) return static_cast<int16_t>(-std::abs(first_error));
    return passes ? int16_t{1} : int16_t{0};
  });
}

int32_t EngFindKey(int16_t cursor, const char* index, const char* values, int16_t* exact) {
  return Guarded<int32_t>([&]() -> int32_t {
    TVdbBrowser* b = BrowserOf(cursor);
    if (b == nullptr) return kBadCursor;
    // exact is cleared first, so every failure below leaves it 0.
    if (exact != nullptr) *exact = 0;
    TVdbRelation* r = b->Relation();
    if (r == nullptr) return kBadRelation;
    const int slot = r->IndexByName(TextOf(index));
    if (slot < 0 || r->EnsureIndexOpen(slot) != 0) return kUnknownIndex;
    // From here on every path falls through to UnlockTableRead: result starts as kNoRecord and is
    // replaced only on success.
    if (r->LockTableRead() != 0) return kLocked;
    const std::string text = TextOf(values);
    std::array<uint8_t, kKeyBufferSize> key{};
    std::array<uint8_t, kKeyBufferSize> found{};
    int32_t result = kNoRecord;
    TIndexFile& file = *r->Indexes[static_cast<size_t>(slot)]->File;
    if (r->BuildKeyFromText(slot, text, key.data(), ',', 1) >= 0 &&
        file.FindKey(key.data(), found.data()) == 0) {
      // The found key's first four bytes hold the record number, little-endian.
      const int32_t n = le::GetI32(found.data());
      // Exact when the segments that were given values are equal.
      TVdbIndexDescription given = file.description();
      const size_t count = SplitKeyValues(text, ',').size();
      // Segments past the number of comma-separated values are cleared from a copy of the
      // description, so only the given ones are compared. With three segments and the text
      // "1,Home", segment 2 is cleared. When the first segment's field is -1, nothing is cleared.
      for (size_t i = count; i < given.segments.size() && given.segments[0].field != -1; ++i) {
        given.segments[i] = TVdbIndexSegment{};
      }
      if (exact != nullptr) *exact = r->KeysEqual(key.data(), found.data(), given) ? 1 : 0;
      b->Position = n;
      if (b->ReadCurrent() >= 0) {
        // With index access, the cursor's key buffer must match the new record. It is copied from
        // the found key when the search used the cursor's own index, and otherwise rebuilt from
        // the record for the cursor's index.
        if (b->AccessMode == kAccessByIndex) {
          if (b->IndexSlot == slot) {
            std::memcpy(b->KeyBuffer.data(), found.data(), found.size());
          } else if (r->EnsureIndexOpen(b->IndexSlot) == 0) {
            r->BuildKey(b->IndexSlot, b->Record.data(), b->KeyBuffer.data(), n);
          }
        }
        b->PositionInvalid = false;
        result = n;
      }
    }
    r->UnlockTableRead();
    return result;
  });
}

int32_t EngSetKeywordFilter(int16_t cursor, const char* keywords, int16_t options,
                            VdbProgressCallback progress) {
  return Guarded<int32_t>([&]() -> int32_t {
    (void)progress;
    TVdbBrowser* b = BrowserOf(cursor);
    if (b == nullptr) return kBadCursor;
    return b->SetKeywordFilter("", TextOf(keywords), false, options);
  });
}

int16_t EngOpenLinkCursor(int16_t cursor, const void* row, const char* column) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    // A cursor that is not a browser gets 0 and no link cursor.
    if (!c->IsBrowser()) return 0;
    auto* b = static_cast<TVdbBrowser*>(c);
    if (row == nullptr) return b->Session.OpenLinkCursor(cursor, TextOf(column));
    // The row's values stand for the cursor's record for the time of the
    // opening.
    const std::vector<uint8_t> saved = b->Record;
    // The row is put in as the cursor's record only for the opening. The saved record is restored
    // whether the put, the opening or neither failed, and a failed put's code is returned.
    const int16_t put = b->PutRecord(static_cast<const uint8_t*>(row));
    const int16_t r = put < 0 ? put : b->Session.OpenLinkCursor(cursor, TextOf(column));
    b->Record = saved;
    return r;
  });
}

int16_t EngOpenDetailCursor(int16_t master, int16_t detail_relation, const char* join,
                            const char* order) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* m = CursorOf(master);
    // The master must be a browser, and the detail relation must belong to the master's own
    // session.
    if (m == nullptr || !m->IsBrowser()) return kBadCursor;
    TApiSession* s = nullptr;
    if (OpenRelation(detail_relation, &s) == nullptr || &s->session != &m->Session) {
      return kBadRelation;
    }
    return s->session.OpenDetailCursor(master, detail_relation, TextOf(join), TextOf(order));
  });
}

}  // extern "C"
