// The texts of the flat interface's result codes.
//
// Interface functions answer 0 or a positive value on success and a
// negative code on failure; each code that has a text has exactly one. The
// engine's own error numbers have their table in engine_messages.h.
#pragma once

namespace vdb {

// The text of an interface result code; "Unknown error" for a code without
// one (among them -103 and -105).
const char* InterfaceMessage(int code);

}  // namespace vdb
