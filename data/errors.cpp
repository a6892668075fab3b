/*
 * Builds message texts and turns a negative engine result into an EVellixDBError. The error joins
 * the engine's text for the result code with the session's last recorded error, both converted
 * from the ANSI code page to UTF-8.
 */
#include "data/errors.h"

#include <string_view>

#include "data/code_page.h"
#include "engine/api/vellixdb.h"

namespace vdb::data {

std::string Format(std::string_view pattern, std::initializer_list<std::string> args) {
  std::string out;
  auto arg = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    // "%s" and "%d" both take the next argument as text; once the arguments run out the
    // placeholder is dropped, and a '%' before any other character is copied.
    if (pattern[i] == '%' && i + 1 < pattern.size() &&
        (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
      if (arg != args.end()) out += *arg++;
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

void RaiseEngineError(int16_t session, int32_t code, const std::string& operation) {
  const auto result = static_cast<int16_t>(code);
  if (result == VDB_INVALID_SESSION) throw EVellixDBError("Invalid session handle", result);
  char text[512] = {};
  EngGetErrorText(result, text, sizeof text);
  const std::string message = AnsiToUtf8(text);
  uint16_t engine_code = 0;
  char engine_text[512] = {};
  // Only a positive session handle is asked for its last error.
  if (session > 0) EngGetLastError(session, &engine_code, engine_text, sizeof engine_text);
  if (engine_code != 0 && engine_text[0] != 0) {
    throw EVellixDBError(operation + ": " + message + ". " + AnsiToUtf8(engine_text) + ".", result,
                         engine_code);
  }
  throw EVellixDBError(operation + ": " + message + ".", result, engine_code);
}

}  // namespace vdb::data
