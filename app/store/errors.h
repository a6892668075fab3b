// The errors of the program's own operations.
//
// Every error is a std::runtime_error whose what() is the complete text shown
// to the user; the shell shows it in a message box and goes on with the next
// event. Nothing else about an error is needed to show it.
#pragma once

#include <stdexcept>
#include <string>

namespace plenara {

class AppError : public std::runtime_error {
 public:
  explicit AppError(const std::string& message) : std::runtime_error(message) {}
};

// Raised by the data module: opening the database or a table, a record
// operation, a query. The text is the database component's own.
class DatabaseError : public AppError {
 public:
  explicit DatabaseError(const std::string& message) : AppError(message) {}
};

// A number that does not fit the quantity it is put into (an interval count,
// a month or year that grows past its limit).
class RangeError : public AppError {
 public:
  explicit RangeError(const std::string& message) : AppError(message) {}
};

// A text that is not a number, or a date that cannot be formed.
class ConvertError : public AppError {
 public:
  explicit ConvertError(const std::string& message) : AppError(message) {}
};

}  // namespace plenara
