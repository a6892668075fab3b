/*
 * Resolves interface handles through the session, relation and cursor tables to live objects, and
 * copies texts and column records across the C boundary. Lookups return nullptr instead of
 * failing, so each caller maps a miss to its own result code. Text copies cut to the caller's
 * buffer size and always terminate, keeping UTF-16 pairs and UTF-8 sequences whole. The one state
 * of its own is the atomic count of exceptions that Guarded catches.
 */
#include "engine/api/api_support.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/cursor/cursor_table.h"
#include "engine/table/relation_list.h"

namespace vdb::api {

namespace {

// A fixed text field of a record: up to its first NUL, at most its room.
std::string FixedText(const char* field, size_t room) {
  // The field need not hold a NUL; the scan stops at room, so a full 4-byte "abcd" yields all four
  // characters.
  size_t n = 0;
  while (n < room && field[n] != 0) ++n;
  return std::string(field, n);
}

void StoreFixed(const std::string& text, char* field, size_t room) {
  // Zeroing first leaves the tail and the last byte as NUL, and at most room - 1 bytes are copied,
  // so a 10-character text in room 8 keeps 7 characters; room must be at least 1.
  std::memset(field, 0, room);
  std::memcpy(field, text.data(), std::min(text.size(), room - 1));
}

// The count is atomic so that increments from concurrent calls are not lost.
std::atomic<uint64_t> g_escaped{0};

}  // namespace

void CountEscapedException() {
  ++g_escaped;
}

uint64_t EscapedExceptions() {
  return g_escaped.load();
}

TApiSession* PresentSession(int16_t handle) {
  return TSessionList::Instance().Get(handle);
}

TApiSession* ConnectedSession(int16_t handle) {
  TApiSession* s = PresentSession(handle);
  return s != nullptr && s->session.Connected() ? s : nullptr;
}

TVdbRelation* OpenRelation(int16_t handle, TApiSession** session) {
  // Non-positive handles are rejected before any table is consulted.
  if (handle <= 0) return nullptr;
  // The handle is first mapped to its session, which must be connected; then that session resolves
  // the relation, which must be open. The session out-parameter is written only on success.
  TApiSession* s = ConnectedSession(TRelationList::SessionOfRelation(handle));
  if (s == nullptr) return nullptr;
  TVdbRelation* r = s->session.RelationOfHandle(handle);
  if (r == nullptr || !r->IsOpen()) return nullptr;
  if (session != nullptr) *session = s;
  return r;
}

TVdbCursor* CursorOf(int16_t handle) {
  TVdbCursor* c = TVdbCursorTable::Instance().Get(handle);
  // A cursor whose session has disconnected is treated as absent.
  if (c == nullptr || !c->Session.Connected()) return nullptr;
  return c;
}

TVdbBrowser* BrowserOf(int16_t handle) {
  TVdbCursor* c = CursorOf(handle);
  // The static_cast rests on IsBrowser having confirmed the type.
  return c != nullptr && c->IsBrowser() ? static_cast<TVdbBrowser*>(c) : nullptr;
}

TApiSession* SessionOfCursor(const TVdbCursor& cursor) {
  TApiSession* s = PresentSession(cursor.Session.Number());
  // The list entry for the session number must be the very session object the cursor holds,
  // compared by address, so a number now used by another session yields nullptr.
  return s != nullptr && &s->session == &cursor.Session ? s : nullptr;
}

std::string TableNameOf(const TVdbRelation& r, bool with_path) {
  return with_path ? r.DataFile->file_name() : r.GetTableName();
}

std::string TextOf(const char* text) {
  return text == nullptr ? std::string() : std::string(text);
}

std::u16string WideOf(const VdbWideChar* text) {
  std::u16string out;
  if (text == nullptr) return out;
  // Copies up to the first zero unit, widening each unit to char16_t.
  for (const VdbWideChar* p = text; *p != 0; ++p) out.push_back(static_cast<char16_t>(*p));
  return out;
}

void CopyText(const std::string& text, char* buffer, int32_t size) {
  if (buffer == nullptr || size < 1) return;
  // With size 4, "hello" becomes "hel".
  const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

void CopyWide(const std::u16string& text, VdbWideChar* buffer, int32_t size) {
  if (buffer == nullptr || size < 1) return;
  size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  // Half a surrogate pair would be no character at all.
  if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] < 0xDC00) --n;
  for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<VdbWideChar>(text[i]);
  buffer[n] = 0;
}

void CopyUtf8(const std::string& text, char* buffer, int32_t size) {
  if (buffer == nullptr || size < 1) return;
  size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  if (n < text.size()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

TVdbFieldInfo FieldInfoOf(const VdbFieldInfo& record) {
  TVdbFieldInfo info;
  info.number = record.number;
  info.name = FixedText(record.name, sizeof record.name);
  info.flags = record.flags;
  info.expression = FixedText(record.expression, sizeof record.expression);
  info.details = FixedText(record.details, sizeof record.details);
  info.type = record.type;
  info.size = record.size;
  return info;
}

void StoreFieldInfo(const TVdbFieldInfo& info, VdbFieldInfo& record) {
  // The record is zeroed first so that unset bytes and padding are zero.
  std::memset(&record, 0, sizeof record);
  record.number = info.number;
  StoreFixed(info.name, record.name, sizeof record.name);
  record.flags = info.flags;
  StoreFixed(info.expression, record.expression, sizeof record.expression);
  StoreFixed(info.details, record.details, sizeof record.details);
  record.type = info.type;
  record.size = info.size;
}

}  // namespace vdb::api
