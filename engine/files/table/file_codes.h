// Engine error codes the table, memo and blob files answer (negated) and
// report with their argument. The messages live in the engine message table.
#pragma once

#include <cstdint>

namespace vdb::file_codes {

inline constexpr int16_t kCannotOpenTable = 1;
inline constexpr int16_t kReadError = 2;   // "Error while reading from file "%s""
inline constexpr int16_t kWriteError = 3;  // "Error while writing to file "%s""
inline constexpr int16_t kInvalidFileName = 26;
inline constexpr int16_t kCannotOpenMemo = 31;  // "Cannot open memo file "%s""
inline constexpr int16_t kNotFoundOrDenied = 37;
inline constexpr int16_t kWrongKey = 38;  // "The key or the password is not correct"
inline constexpr int16_t kRealOverflow = 43;
inline constexpr int16_t kTypeMismatch = 44;  // "Type mismatch: %s"
inline constexpr int16_t kTooManyColumns = 59;
inline constexpr int16_t kTooManyIndexes = 67;
inline constexpr int16_t kInvalidRange = 70;
inline constexpr int16_t kTableExists = 72;  // "Table file "%s" already exists"
inline constexpr int16_t kTooManyLinks = 73;
inline constexpr int16_t kSecondAutoInc = 76;
inline constexpr int16_t kRangeOverflow = 81;
inline constexpr int16_t kFieldNotFound = 83;    // "Data field not found: %s"
inline constexpr int16_t kCannotOpenBlob = 111;  // "Cannot open blob file "%s""
inline constexpr int16_t kMemoDamaged = 112;
inline constexpr int16_t kBlobDamaged = 113;
inline constexpr int16_t kInvalidStructure = 117;
inline constexpr int16_t kZeroFieldSize = 143;     // "Field size of field "%s" is zero"
inline constexpr int16_t kUnknownFieldType = 144;  // "Unknown field type %s"
inline constexpr int16_t kNoIndication = 145;      // "Indication for AutoInc field "%s" undefined"
inline constexpr int16_t kBlockFileFull = 156;     // "Memo/blob file exceeds maximum size"

}  // namespace vdb::file_codes
