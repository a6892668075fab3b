// The container's on-disk layout: page size, header fields, allocation table
// markers and the 109-byte directory entry, with explicit little-endian
// coding. Also the path rules inside a container ("\" and ":" split a path,
// names compare without regard to ASCII case).
#pragma once

#include <cstdint>
#include <string>

#include "engine/util/byte_order.h"

namespace vdb {

constexpr int32_t kCfPageSize = 8192;
constexpr uint32_t kCfSignature = 0x39E47581u;
constexpr int32_t kCfVersion = 1;

// Header fields at the start of page 0.
constexpr int kCfOffSignature = 0;
constexpr int kCfOffVersion = 4;
constexpr int kCfOffPageCount = 12;
constexpr int kCfOffRootSize = 16;
constexpr int kCfOffFreeHead = 20;
constexpr int kCfOffCounter = 24;
// Eight bytes of the header that the format leaves uninterpreted; a commit
// stamps them with its journal's mark (see compound_journal.h).
constexpr int kCfOffCommitMark = 28;
constexpr int kCfHeaderReadSize = 28;
// Bytes 768 to 777 are locked by processes; 768 to 1023 are never read.
constexpr int kCfLockFirst = 768;
constexpr int kCfLockCount = 10;
// Bytes 800 to 999 say who has the file open: a process that shares it
// holds one of them for as long as it has it open, one that opened it
// exclusively holds them all, so that neither can open it beside the other.
constexpr int kCfPresenceFirst = 800;
constexpr int kCfPresenceCount = 200;
constexpr int kCfUnreadEnd = 1024;
// The allocation table begins at this position of its own inner file.
constexpr int kCfTableStart = 1024;

// Allocation table entries.
constexpr int32_t kCfEndOfChain = -1;
constexpr int32_t kCfTakenOut = static_cast<int32_t>(0x80000000u);

// Directory entries.
constexpr int kCfEntrySize = 109;
constexpr int kCfNameField = 80;
constexpr int kCfMaxName = 79;
constexpr int kCfOffAttr = 80;
constexpr int kCfOffSize = 81;
constexpr int kCfOffCreated = 89;
constexpr int kCfOffModified = 97;
constexpr int kCfOffFirstPage = 105;
constexpr uint8_t kCfAttrDirectory = 1;

// Inline: page checksums read every page eight bytes at a time.
inline int32_t GetLE32(const uint8_t* p) {
  return le::GetI32(p);
}
inline uint32_t GetLEU32(const uint8_t* p) {
  return le::GetU32(p);
}
inline int64_t GetLE64(const uint8_t* p) {
  return le::GetI64(p);
}
inline double GetLEDouble(const uint8_t* p) {
  return le::GetF64(p);
}
inline void PutLE32(uint8_t* p, int32_t v) {
  le::PutI32(p, v);
}
inline void PutLEU32(uint8_t* p, uint32_t v) {
  le::PutU32(p, v);
}
inline void PutLE64(uint8_t* p, int64_t v) {
  le::PutI64(p, v);
}
inline void PutLEDouble(uint8_t* p, double v) {
  le::PutF64(p, v);
}

struct TnvDirEntry {
  std::string name;  // empty = free entry
  uint8_t attributes = 0;
  int64_t size = 0;
  double created = 0;
  double modified = 0;
  int32_t first_page = kCfEndOfChain;

  bool IsDirectory() const { return (attributes & kCfAttrDirectory) != 0; }
  void Decode(const uint8_t* p);
  void Encode(uint8_t* p) const;
};

// Directory part as the platform's ExtractFileDir gives it: up to the last
// "\" or ":", without that "\" unless it is the first character or follows
// another delimiter.
std::string CfExtractDir(const std::string& path);
// Name part: what follows the last "\" or ":".
std::string CfExtractName(const std::string& path);
// The path without one trailing "\".
std::string CfExcludeTrailingDelimiter(const std::string& path);
bool CfSameName(const std::string& a, const std::string& b);
// A pattern whose first character is "*" matches every used entry.
bool CfMatches(const std::string& pattern, const std::string& name);
// A TDateTime as a DOS date-time (date in the high word).
int32_t CfDosDateTime(double when);

}  // namespace vdb
