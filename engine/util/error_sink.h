// Where the engine's file objects report errors.
//
// Operations answer a negative engine code; the code's message needs an
// argument (usually a file name) that only the failing object knows, so it
// hands both to the sink of its session. The session's services object is
// the real sink; tests record what arrives.
#pragma once

#include <cstdint>
#include <string>

namespace vdb {

class TVdbErrorSink {
 public:
  virtual ~TVdbErrorSink() = default;
  // code is the engine's positive error number (1..161 and from 1000 up).
  virtual void ReportError(int16_t code, const std::string& argument) = 0;
};

// Reports into the sink when there is one and answers -code, so that a
// failing path can read `return Fail(sink, 38, name);`.
inline int16_t ReportTo(TVdbErrorSink* sink, int16_t code, const std::string& argument) {
  if (sink != nullptr) sink->ReportError(code, argument);
  return static_cast<int16_t>(-code);
}

}  // namespace vdb
