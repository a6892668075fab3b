// What every function of the flat interface shares: turning exceptions into
// result codes, finding the object a handle names, and passing texts and
// records across the C boundary.
#pragma once

#include <cstdint>
#include <new>
#include <string>

#include "engine/api/session_list.h"
#include "engine/api/vellixdb.h"
#include "engine/cursor/browser.h"
#include "engine/cursor/column.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/session.h"
#include "engine/table/relation.h"

namespace vdb::api {

// Result codes of the interface.
// A table's password keeps 10 characters; a password callback may write 40.
inline constexpr size_t kPasswordRoom = 10;
inline constexpr size_t kCallbackPassword = 40;

inline constexpr int16_t kOk = 0;
inline constexpr int16_t kCannotOpenTable = -1;
inline constexpr int16_t kOutOfMemory = -2;
inline constexpr int16_t kRecordInvalid = -5;
inline constexpr int16_t kInvalidExpression = -7;
inline constexpr int16_t kUnknownColumn = -10;
inline constexpr int16_t kNoRecord = -11;
inline constexpr int16_t kInvalidPassword = -12;
inline constexpr int16_t kCouldNotCreate = -14;
inline constexpr int16_t kInvalidAccess = -15;
inline constexpr int16_t kUnknownIndex = -16;
inline constexpr int16_t kBadRelation = -17;
inline constexpr int16_t kWrongContext = -19;
inline constexpr int16_t kNoAutoInc = -22;
inline constexpr int16_t kIndexUnavailable = -32;
inline constexpr int16_t kBadCondition = -44;
inline constexpr int16_t kLocked = -47;
inline constexpr int16_t kCouldNotDelete = -51;
inline constexpr int16_t kCouldNotCreateSession = -53;
inline constexpr int16_t kCannotCreateFile = -54;
inline constexpr int16_t kDatabaseNotFound = -58;
inline constexpr int16_t kEngineFailure = -100;
inline constexpr int16_t kBadCursor = -101;
inline constexpr int16_t kBusyOrTooSmall = -103;
inline constexpr int16_t kBadSession = -105;
inline constexpr int16_t kUnspecified = -203;

// Counts the exceptions that reached the interface: each is a failure the
// engine did not turn into a code of its own (tests and the fuzz target
// watch it).
void CountEscapedException();
uint64_t EscapedExceptions();

// Runs the body of an interface function: no exception leaves it.
template <class R, class Body>
R Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    CountEscapedException();
    return static_cast<R>(kOutOfMemory);
  } catch (...) {
    CountEscapedException();
    return static_cast<R>(kEngineFailure);
  }
}

// nullptr for a handle that names no session.
TApiSession* PresentSession(int16_t handle);
// nullptr unless the session has an open database.
TApiSession* ConnectedSession(int16_t handle);
// The open table a relation handle names (and its session), or nullptr.
TVdbRelation* OpenRelation(int16_t handle, TApiSession** session = nullptr);
// The cursor a handle names, or nullptr; a cursor whose session is no
// longer connected is none.
TVdbCursor* CursorOf(int16_t handle);
// The same for a table cursor (not a result set).
TVdbBrowser* BrowserOf(int16_t handle);
// The interface's record of the cursor's session.
TApiSession* SessionOfCursor(const TVdbCursor& cursor);

// The table's file name (with its directory) or its bare name.
std::string TableNameOf(const TVdbRelation& r, bool with_path);

// Restores every pushed position of the session's cursors, newest first
// (before the cursors or the stack they were pushed on go).
void PopPushedPositions(TApiSession& session);

// Text arguments: a null pointer is the empty text.
std::string TextOf(const char* text);
std::u16string WideOf(const VdbWideChar* text);
// Text results: cut to size - 1 characters and terminated; nothing for a
// null buffer or a size below 1.
void CopyText(const std::string& text, char* buffer, int32_t size);
void CopyWide(const std::u16string& text, VdbWideChar* buffer, int32_t size);
// UTF-8 text cut to whole characters that fit `size` bytes with the NUL.
void CopyUtf8(const std::string& text, char* buffer, int32_t size);

// Column descriptions across the boundary.
TVdbFieldInfo FieldInfoOf(const VdbFieldInfo& record);
void StoreFieldInfo(const TVdbFieldInfo& info, VdbFieldInfo& record);

}  // namespace vdb::api
