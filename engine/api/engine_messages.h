// The engine's numbered message table.
//
// Engine error codes 1..161 each have at most one message with at most one
// "%s", which is replaced by the failing name or value. Some codes have no
// message; they format to an empty text.
#pragma once

#include <string>

namespace vdb {

// The message pattern of an engine code, or nullptr when the code has none.
const char* EngineMessage(int code);

// The message of an engine code with its "%s" replaced by argument; empty
// when the code has no message.
std::string FormatEngineMessage(int code, const std::string& argument);

}  // namespace vdb
