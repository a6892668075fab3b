// The interface's SQL statements: making and freeing them, giving them a
// text and parameters, running them and handing out their results.
#include <algorithm>
#include <limits>
#include <string>

#include "engine/api/api_support.h"
#include "engine/api/statement_list.h"
#include "engine/util/code_pages.h"
#include "engine/util/wide_string.h"

namespace vdb::api {

namespace {

// Returned when a handle resolves to no statement, and when the statement list refuses to free
// one.
constexpr int16_t kBadStatement = -104;
// Only this bit of EngExecute's option is tested, so option 3 runs live and option 2 does not.
constexpr int16_t kExecuteLive = 1;

// Callers treat nullptr as an unknown handle and answer kBadStatement.
TApiStatement* StatementOf(int16_t handle) {
  return TStatementList::Instance().Get(handle);
}

// A statement's functions that reach its tables need the database open.
bool Connected(const TApiStatement& s) {
  // The check is made again on each call, so a statement that outlives its session's connection
  // gets kBadSession rather than reaching its tables.
  return s.owner->session.Connected();
}

int16_t Clamp16(int32_t value) {
  // Limits an engine position to 0..32767, so -5 becomes 0 and 40000 becomes 32767.
  return static_cast<int16_t>(std::clamp<int32_t>(value, 0, std::numeric_limits<int16_t>::max()));
}

int16_t Prepare(TApiStatement& s, const std::u16string& text) {
  // All three text entry points end here once their text is UTF-16; the statement's own Prepare
  // code is returned unchanged.
  if (!Connected(s)) return kBadSession;
  return s.statement.Prepare(text);
}

}  // namespace

}  // namespace vdb::api

using namespace vdb;
using namespace vdb::api;

extern "C" {

int16_t EngCreateStatement(int16_t session) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = ConnectedSession(session);
    if (s == nullptr) return kBadSession;
    // Any handle of 0 or below from Create is reported as kOutOfMemory, and only a positive handle
    // reaches the caller.
    const int16_t handle = TStatementList::Instance().Create(*s);
    return handle > 0 ? handle : kOutOfMemory;
  });
}

int16_t EngFreeStatement(int16_t statement) {
  return Guarded<int16_t>([&]() -> int16_t {
    // There is no connection check here, so a statement can still be freed after its session has
    // disconnected.
    return TStatementList::Instance().Free(statement) ? kOk : kBadStatement;
  });
}

int16_t EngPrepare(int16_t statement, const VdbWideChar* sql) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiStatement* s = StatementOf(statement);
    if (s == nullptr) return kBadStatement;
    return Prepare(*s, WideOf(sql));
  });
}

int16_t EngSetStatementText(int16_t statement, const char* sql) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiStatement* s = StatementOf(statement);
    if (s == nullptr) return kBadStatement;
    std::u16string text;
    // Each byte becomes one UTF-16 unit through AnsiToUnicode, so the text is read one byte per
    // character.
    for (const char c : TextOf(sql)) text.push_back(AnsiToUnicode(c));
    return Prepare(*s, text);
  });
}

int16_t EngPrepareUtf8(int16_t statement, const char* sql) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiStatement* s = StatementOf(statement);
    if (s == nullptr) return kBadStatement;
    std::u16string text;
    // Malformed UTF-8 is rejected before anything is prepared.
    if (!Utf8ToUtf16(TextOf(sql), text)) return kUnspecified;
    return Prepare(*s, text);
  });
}

int16_t EngSetParamUtf8(int16_t statement, const char* name, const char* value, int16_t type,
                        int32_t size) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiStatement* s = StatementOf(statement);
    if (s == nullptr) return kBadStatement;
    if (!Connected(*s)) return kBadSession;
    // BLOB parameters are refused on this UTF-8 path.
    if (type == VDB_PARAM_BLOB) return kUnspecified;
    // A null value is empty, a negative size reads up to the NUL, and any other size takes exactly
    // that many bytes, NULs included; size 3 on "abcdef" gives "abc".
    const std::string bytes = value == nullptr ? std::string()
                              : size < 0       ? std::string(value)
                                               : std::string(value, static_cast<size_t>(size));
    std::u16string wide_name;
    std::u16string wide_value;
    if (!Utf8ToUtf16(TextOf(name), wide_name) || !Utf8ToUtf16(bytes, wide_value))
      return kUnspecified;
    // This path always passes -1 as the size, and any nonzero engine result becomes kUnspecified.
    const int16_t r = s->statement.SetParameter(wide_name, wide_value, type, -1);
    return r == 0 ? kOk : kUnspecified;
  });
}

int16_t EngSetParam(int16_t statement, const VdbWideChar* name, const VdbWideChar* value,
                    int16_t type, int32_t size) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiStatement* s = StatementOf(statement);
    if (s == nullptr) return kBadStatement;
    if (!Connected(*s)) return kBadSession;
    // Every negative size is normalised to -1, and other sizes pass through as given.
    const int16_t r =
        s->statement.SetParameter(WideOf(name), WideOf(value), type, size < 0 ? -1 : size);
    // The engine's error names the value its places cannot take.
    return r == 0 ? kOk : kUnspecified;
  });
}

int16_t EngClearParams(int16_t statement) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiStatement* s = StatementOf(statement);
    if (s == nullptr) return kBadStatement;
    // Clearing needs no open database and always reports kOk for a live handle.
    s->statement.ClearParameters();
    return kOk;
  });
}

int32_t EngExecute(int16_t statement, int16_t option) {
  return Guarded<int32_t>([&]() -> int32_t {
    TApiStatement* s = StatementOf(statement);
    if (s == nullptr) return kBadStatement;
    if (!Connected(*s)) return kBadSession;
    // The int32 result of Execute is returned as is, so its value range is the engine's and not
    // the interface's int16 codes.
    return s->statement.Execute((option & kExecuteLive) != 0);
  });
}

int16_t EngGetResultCursor(int16_t statement) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiStatement* s = StatementOf(statement);
    if (s == nullptr) return kBadStatement;
    if (!Connected(*s)) return kBadSession;
    return s->statement.HandOutResultCursor();
  });
}

int16_t EngUnprepare(int16_t statement) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiStatement* s = StatementOf(statement);
    if (s == nullptr) return kBadStatement;
    // Like freeing, this works without a connected session.
    s->statement.Unprepare();
    return kOk;
  });
}

int16_t EngGetErrorPosition(int16_t statement, int16_t* row, int16_t* column) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiStatement* s = StatementOf(statement);
    if (s == nullptr) return kBadStatement;
    // Either output pointer may be null, and each written value is clamped to the int16 range.
    if (row != nullptr) *row = Clamp16(s->statement.ErrorRow());
    if (column != nullptr) *column = Clamp16(s->statement.ErrorColumn());
    return kOk;
  });
}

int32_t EngGetStatementPlan(int16_t statement, char* text, int32_t size) {
  return Guarded<int32_t>([&]() -> int32_t {
    TApiStatement* s = StatementOf(statement);
    if (s == nullptr) return kBadStatement;
    std::string plan;
    // Lines are joined with "\n" between them and no trailing newline.
    for (const std::string& line : s->statement.PlanLines()) {
      if (!plan.empty()) plan += "\n";
      plan += line;
    }
    CopyText(plan, text, size);
    // The full length is returned even when the buffer was too small, so the caller can detect the
    // cut: lines "a" and "bc" make "a\nbc", and size 3 stores "a\n" but returns 4.
    return static_cast<int32_t>(plan.size());
  });
}

int16_t EngCheckStatement(int16_t statement) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiStatement* s = StatementOf(statement);
    if (s == nullptr) return kBadStatement;
    // kOk means the handle is live and its session is connected.
    return Connected(*s) ? kOk : kBadSession;
  });
}

}  // extern "C"
