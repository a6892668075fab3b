// The errors the database components raise.
//
// EDatabaseError is the dataset framework's error (wrong state, unknown
// field, a value that does not fit); EVellixDBError an engine failure,
// carrying the interface's result code and the engine's error number;
// EVellixSQLError an error in an SQL text, with its row and column.
// EConvertError is a text that is not the number or date it should be.
// Every message is the complete text to show.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vdb::data {

class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
};

class EVellixDBError : public EDatabaseError {
 public:
  // code: the interface's result code (negative); engine_code: the engine's
  // error number that came with it, 0 when none.
  EVellixDBError(const std::string& message, int16_t code, uint16_t engine_code = 0)
      : EDatabaseError(message), code_(code), engine_code_(engine_code) {}
  int16_t ErrorCode() const { return code_; }
  // The additional error information: the engine's error number.
  uint16_t AdditionalInfo() const { return engine_code_; }

 private:
  int16_t code_;
  uint16_t engine_code_;
};

class EVellixSQLError : public EDatabaseError {
 public:
  EVellixSQLError(const std::string& message, int row, int column, int16_t code)
      : EDatabaseError(message), row_(row), column_(column), code_(code) {}
  int Row() const { return row_; }
  int Column() const { return column_; }
  int16_t ErrorCode() const { return code_; }

 private:
  int row_;
  int column_;
  int16_t code_;
};

class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// "%s" replaced by the arguments in order (a small printf for messages).
std::string Format(std::string_view pattern, std::initializer_list<std::string> args);

// The engine error behind a negative result of an interface call in a
// session: "operation: message." or, when the engine recorded an error,
// "operation: message. engine message."; -105 gives "Invalid session
// handle". The engine's error is handed out (and cleared) by this call.
[[noreturn]] void RaiseEngineError(int16_t session, int32_t code, const std::string& operation);

}  // namespace vdb::data
