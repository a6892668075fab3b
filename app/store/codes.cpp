/*
 * Maps a stored Period code to the letter the date arithmetic steps by, or nothing for any other
 * code.
 */
#include "app/store/codes.h"

namespace plenara {

std::optional<std::string_view> UnitLetter(int32_t period) {
  switch (period) {
    case Code(RepeatUnit::kDay):
      return "D";
    case Code(RepeatUnit::kWeek):
      return "W";
    case Code(RepeatUnit::kMonth):
      return "M";
    default:
      return std::nullopt;
  }
}

}  // namespace plenara
