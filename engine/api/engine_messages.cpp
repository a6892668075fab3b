/*
 * Maps engine error codes to English message patterns and formats them. The codes and texts sit in
 * a flat list that a constant-evaluated function spreads into an array indexed by code, so a
 * lookup is a range check and one subscript, and codes the list skips read as null. Formatting
 * fetches a pattern and puts the caller's argument in place of its first "%s", inserted exactly as
 * given.
 */
#include "engine/api/engine_messages.h"

#include <array>

namespace vdb {
namespace {

// One code with its pattern; a pattern holds at most one "%s".
struct MessageEntry {
  int code;
  const char* text;
};

// Entries need not be in order and codes may be skipped (57, 63, 87 and 100 have none); every code
// must lie in 1..kHighestCode for the index to be built, and a repeated code would be overwritten
// by its later entry.
constexpr MessageEntry kMessages[] = {
    {1, "Cannot open table"},
    {2, "Error while reading from file \"%s\""},
    {3, "Error while writing to file \"%s\""},
    {4, "Error while creating index"},
    {5, "Error while deleting index"},
    {6, "Index \"%s\" not found"},
    {7, "Error in search-condition"},
    {8, "Import error"},
    {9, "Error in output format"},
    {10, "Error while closing file"},
    {11, "Index key size must not exceed 512 bytes"},
    {12, "Error while opening index"},
    {13, "Index does not match table"},
    {14, "\"%s\" is not a data column"},
    {15, "Invalid subdirectory"},
    {16, "Invalid table link"},
    {17, "Relation handle already used"},
    {18, "No file in current directory"},
    {19, "Record not found"},
    {20, "Module not found"},
    {21, "Error in header"},
    {22, "Index file already exists"},
    {23, "Index already open"},
    {24, "Printer not ready"},
    {25, "Syntax error"},
    {26, "Invalid file name"},
    {27, "Error in footer"},
    {28, "Index description is damaged"},
    {29, "Wrong program file version"},
    {30, "Record violates unique constraint \"%s\""},
    {31, "Cannot open memo file \"%s\""},
    {32, "Memo not allowed here"},
    {33, "Error while writing to memo file"},
    {34, "Illegal operation"},
    {35, "A table with this name is already open"},
    {36, "Invalid access"},
    {37, "File not found or access denied: \"%s\""},
    {38, "The key or the password is not correct"},
    {39, "Error in include file"},
    {40, "There is no linked record"},
    {41, "Expression not complete"},
    {42, "Operator not allowed for operand"},
    {43, "Real overflow"},
    {44, "Type mismatch: %s"},
    {45, "Invalid character \"%s\""},
    {46, "\"%s\" is not a valid number"},
    {47, "Not used"},
    {48, "Logical operand missing"},
    {49, "Illegal operand"},
    {50, "Unknown identifier: %s"},
    {51, "Array variable expected"},
    {52, "Unknown error: %s"},
    {53, "Too many variables"},
    {54, "'=' missing"},
    {55, "Number expected"},
    {56, "\"%s\" expected"},
    {58, "Table name expected"},
    {59, "Too many table columns"},
    {60, "Expression too complex"},
    {61, "Not a number range"},
    {62, "Error in expression"},
    {64, "Not an ADL table"},
    {65, "Table not found for L(NAME) or R(NAME)"},
    {66, "Right for restructuring the table is missing"},
    {67, "Number of indexes per table exceeds the maximum of 15"},
    {68, "Selection is empty"},
    {69, "Missing formula"},
    {70, "Invalid range constraint"},
    {71, "Duplicate identifier"},
    {72, "Table file \"%s\" already exists"},
    {73, "Table may have up to 9 link fields"},
    {74, "Up to 15 digits allowed"},
    {75, "String too long"},
    {76, "More than one auto increment field"},
    {77, "Not enough place holders"},
    {78, "Too many place holders"},
    {79, "Right margin too small"},
    {80, "More than one standard indexes"},
    {81, "Range overflow"},
    {82, "Illegal command"},
    {83, "Data field not found: %s"},
    {84, "No standard index defined"},
    {85, "Definition missing"},
    {86, "Invalid area sequence"},
    {88, "Table \"%s\" not open"},
    {89, "Variable expected"},
    {90, "Error while writing index"},
    {91, "Error while reading index"},
    {92, "End of subreport not found"},
    {93, "Keyword not allowed in current area"},
    {94, "Cannot open more than 62 tables per session"},
    {95, "Index is damaged"},
    {96, "\"until\" expected"},
    {97, "\"end\" expected"},
    {98, "Invalid index specification \"%s\""},
    {99, "Not enough memory"},
    {101, "Local procedures not permitted"},
    {102, "\"endproc\" expected"},
    {103, "Table is in use by another application"},
    {104, "Network operation canceled"},
    {105, "Record is being edited by another user"},
    {106, "Error in login"},
    {107, "Invalid connection id"},
    {108, "Timeout"},
    {109, "Unknown network error"},
    {110, "Locking error"},
    {111, "Cannot open blob file \"%s\""},
    {112, "Memo file is damaged"},
    {113, "Blob file is damaged"},
    {114, "Operation canceled"},
    {115, "No write access to file"},
    {116, "Index is in use"},
    {117, "Invalid table structure"},
    {118, "Fatal error while executing external procedure %s"},
    {119, "External procedure not found: %s"},
    {120, "Cannot inititialize ODBC"},
    {121, "Cannot open ODBC data source"},
    {122, "Error in SQL query"},
    {123, "Exception in VellixDB Engine"},
    {124, "Old version of table file"},
    {125, "Cannot assign to constant"},
    {126, "'.' must be preceeded by an object"},
    {127, "Array to large (up to 2 GB allowed)"},
    {128, "Full-text search condition contains an error"},
    {129, "The version of the dBase file is unknown."},
    {130, "The file is in use by another user"},
    {131, "Cannot open file %s"},
    {132, "Unknown class %s"},
    {133, "Invalid object reference"},
    {134, "Table file header is corrupt"},
    {135, "Error in libarary call: %s"},
    {136, "Unknown class member"},
    {137, "\"%s\" is not a valid date"},
    {138,
     "Language driver \"%s\" cannot be found, is an old version or does not match specification"},
    {139, "The argument of an aggregate must be a numeric expression"},
    {140, "\"%s\" is not a valid time"},
    {141, "Permission denied to create file %s"},
    {142, "Permission denied to read file %s"},
    {143, "Field size of field \"%s\" is zero"},
    {144, "Unknown field type %s"},
    {145, "Indication for AutoInc field \"%s\" undefined"},
    {146, "Invalid join \"%s\""},
    {147, "All tables within one session must use the same language driver"},
    {148, "\"%s\" is not a valid value"},
    {149, "Permission denied to create an index"},
    {150, "Too many values in list"},
    {151, "Equate join has exactly one table on each side of the ="},
    {152, "DBase III files unable to hold this data structure"},
    {153, "External table error: %s"},
    {154, "At least one relation table could not be opened"},
    {155, "One or more files could not be deleted"},
    {156, "Memo/blob file exceeds maximum size"},
    {157, "AutoInc field must not be modified"},
    {158, "\"%s\" is not a valid timestamp"},
    {159, "LanguageDriver \"%s\" not supported by operating system"},
    {160, "The file \"%s\" cannot be written to."},
    {161, "The result cannot be ordered by %s"},
};

// Must be at least the largest code in kMessages; it sets the index size and the upper bound
// EngineMessage accepts.
constexpr int kHighestCode = 161;

// Indexed by code so a lookup does not search.
constexpr std::array<const char*, kHighestCode + 1> BuildIndex() {
  // Value-initialization leaves every slot null, which is what a code without a message reads as.
  std::array<const char*, kHighestCode + 1> index{};
  // Runs during constant evaluation, so a code above kHighestCode makes the out-of-range subscript
  // fail to compile instead of writing past the array.
  for (const MessageEntry& e : kMessages) index[e.code] = e.text;
  return index;
}

constexpr std::array<const char*, kHighestCode + 1> kIndex = BuildIndex();

}  // namespace

const char* EngineMessage(int code) {
  // Zero, negative codes and codes past the table give null, the same as a skipped code.
  if (code < 1 || code > kHighestCode) return nullptr;
  return kIndex[code];
}

std::string FormatEngineMessage(int code, const std::string& argument) {
  const char* pattern = EngineMessage(code);
  // No pattern means empty text, whatever the argument.
  if (pattern == nullptr) return std::string();
  std::string text(pattern);
  // Only the first "%s" is replaced, and the search runs once before the replacement, so an
  // argument holding "%s" stays literal: code 50 with "%s%d" gives "Unknown identifier: %s%d". A
  // pattern without "%s", such as code 1's, is returned unchanged and the argument ignored.
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

}  // namespace vdb
