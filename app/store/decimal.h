// Strict decimal conversion of stored number texts (a task's `Period`, a
// count typed into a box).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plenara {

// Leading blanks, an optional sign and at least one decimal digit, nothing
// after them; the value must fit 32 bits. Anything else throws ConvertError
// "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);

// The decimal text of a number, as stored in `Period`.
std::string IntToStr(int64_t value);

}  // namespace plenara
