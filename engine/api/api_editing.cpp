// The interface's editing: a table cursor's record lifecycle (insert, edit,
// post, cancel, delete), the pairs of relation tables, and memo and blob
// values passed in chunks. The browser does the work and its codes are the
// interface's; only what the interface promises beyond them is decided here.
#include <string>

#include "engine/api/api_support.h"

namespace vdb::api {

namespace {

constexpr int16_t kDeleteFailed = -20;
constexpr int16_t kWriteFailed = -25;
constexpr int16_t kUniqueViolation = -26;
constexpr int16_t kLockedNow = -31;
constexpr int16_t kCannotPost = -38;
constexpr int16_t kTransferActive = -55;
constexpr int16_t kNoTransfer = -56;
constexpr int16_t kNotEditing = -57;
constexpr int16_t kReadError = -201;

// The master a detail cursor follows, when it is still open.
TVdbBrowser* DetailMasterOf(TVdbBrowser& b) {
  if (b.DetailMaster == 0) return nullptr;
  TVdbBrowser* master = b.Session.Browser(b.DetailMaster);
  return master != nullptr && master != &b ? master : nullptr;
}

// An insert's post answers the codes the interface names for it; a lock
// the table could not give (other than one held by another user, which
// queues the insert) is a write failure, its engine error recorded.
int16_t PostAppendCode(int16_t code) {
  switch (code) {
    case kOk:
    case kNotEditing:
    case kUniqueViolation:
    case kWriteFailed:
    case kBadRelation:
      return code;
    default:
      return kWriteFailed;
  }
}

// An edit's post: 0, -25, -31, -38, -57 as they are; a table that went away
// leaves nothing to post to.
int16_t PostEditCode(int16_t code) {
  switch (code) {
    case kOk:
    case kWriteFailed:
    case kLockedNow:
    case kCannotPost:
    case kNotEditing:
      return code;
    case kBadRelation:
      return kCannotPost;
    default:
      return kWriteFailed;
  }
}

int16_t EditCode(int16_t code) {
  switch (code) {
    case kOk:
    case kLockedNow:
    case kBadRelation:
      return code;
    default:
      return kReadError;
  }
}

int16_t DeleteCode(int16_t code) {
  switch (code) {
    case kOk:
    case 1:
    case kLockedNow:
    case kDeleteFailed:
    case kBadRelation:
      return code;
    default:
      return kRecordInvalid;
  }
}

}  // namespace

}  // namespace vdb::api

using namespace vdb;
using namespace vdb::api;

extern "C" {

int16_t EngBeginAppend(int16_t cursor) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbBrowser* b = BrowserOf(cursor);
    if (b == nullptr) return kBadCursor;
    // A detail cursor's new record belongs to its master's current record.
    if (TVdbBrowser* master = DetailMasterOf(*b)) return b->BeginDetailAppend(*master);
    return b->BeginAppend();
  });
}

int16_t EngBeginDetailAppend(int16_t cursor, int16_t master) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbBrowser* b = BrowserOf(cursor);
    TVdbBrowser* m = BrowserOf(master);
    if (b == nullptr || m == nullptr || m == b || &m->Session != &b->Session) return kBadCursor;
    return b->BeginDetailAppend(*m);
  });
}

int16_t EngPostAppend(int16_t cursor) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbBrowser* b = BrowserOf(cursor);
    if (b == nullptr) return kBadCursor;
    return PostAppendCode(b->PostAppend());
  });
}

int16_t EngCancelAppend(int16_t cursor) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbBrowser* b = BrowserOf(cursor);
    if (b == nullptr) return kBadCursor;
    return b->CancelAppend();
  });
}

int16_t EngEdit(int16_t cursor) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbBrowser* b = BrowserOf(cursor);
    if (b == nullptr) return kBadCursor;
    return EditCode(b->Edit());
  });
}

int16_t EngPost(int16_t cursor) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbBrowser* b = BrowserOf(cursor);
    if (b == nullptr) return kBadCursor;
    return PostEditCode(b->PostEdit());
  });
}

int16_t EngCancel(int16_t cursor) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbBrowser* b = BrowserOf(cursor);
    if (b == nullptr) return kBadCursor;
    return b->CancelEdit();
  });
}

int16_t EngDelete(int16_t cursor) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbBrowser* b = BrowserOf(cursor);
    if (b == nullptr) return kBadCursor;
    return DeleteCode(b->DeleteCurrent());
  });
}

int16_t EngChangeRelationPair(int16_t cursor, int32_t master, int32_t old_detail,
                              int32_t new_detail) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbBrowser* b = BrowserOf(cursor);
    if (b == nullptr) return kBadCursor;
    return b->ChangeRelationPair(master, old_detail, new_detail);
  });
}

// Reading: the memo and blob forms differ only in how the value is taken at
// the begin; chunks and the end are the same for both.

int32_t EngReadMemoBegin(int16_t cursor, const char* column) {
  return Guarded<int32_t>([&]() -> int32_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    return c->BeginReadMemo(TextOf(column));
  });
}

int32_t EngReadBlobBegin(int16_t cursor, const char* column) {
  return Guarded<int32_t>([&]() -> int32_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    return c->BeginReadBlob(TextOf(column));
  });
}

int32_t EngReadMemoChunk(int16_t cursor, void* buffer, int32_t count) {
  return Guarded<int32_t>([&]() -> int32_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    if (c->TransferColumn == 0) return kNoTransfer;
    if (buffer == nullptr && count > 0) return kUnspecified;
    return c->ReadChunk(buffer, count);
  });
}

int32_t EngReadBlobChunk(int16_t cursor, void* buffer, int32_t count) {
  return EngReadMemoChunk(cursor, buffer, count);
}

int16_t EngReadMemoEnd(int16_t cursor) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    return c->EndRead();
  });
}

int16_t EngReadBlobEnd(int16_t cursor) {
  return EngReadMemoEnd(cursor);
}

int16_t EngWriteMemoBegin(int16_t cursor, const char* column) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    return c->BeginWrite(TextOf(column));
  });
}

int16_t EngWriteBlobBegin(int16_t cursor, const char* column) {
  return EngWriteMemoBegin(cursor, column);
}

int16_t EngWriteMemoChunk(int16_t cursor, const void* buffer, int32_t count) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    if (c->TransferColumn == 0) return kNoTransfer;
    if (c->TransferWriting == 0) return kTransferActive;
    if (count < 0 || (buffer == nullptr && count > 0)) return kUnspecified;
    return c->WriteChunk(buffer, count);
  });
}

int16_t EngWriteBlobChunk(int16_t cursor, const void* buffer, int32_t count) {
  return EngWriteMemoChunk(cursor, buffer, count);
}

int16_t EngWriteMemoEnd(int16_t cursor) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbCursor* c = CursorOf(cursor);
    if (c == nullptr) return kBadCursor;
    return c->EndWrite();
  });
}

int16_t EngWriteBlobEnd(int16_t cursor) {
  return EngWriteMemoEnd(cursor);
}

}  // extern "C"
