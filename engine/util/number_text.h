// The text of a floating-point number as people and other programs read it
// back: the fewest digits that give the same double again, in plain decimal
// form over the range where that stays short, so that 100000 reads as
// "100000" and not "1e+05".
#pragma once

#include <string>

namespace vdb {

std::string ShortestNumberText(double value);

}  // namespace vdb
