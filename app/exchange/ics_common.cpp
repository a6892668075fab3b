#include "app/exchange/ics_common.h"

namespace plenara::ics {

std::optional<int> ToIcalPriority(int plenara) {
  if (plenara < 1 || plenara > 5) return std::nullopt;
  return 2 * plenara - 1;
}

std::optional<int> FromIcalPriority(int ical) {
  if (ical < 1 || ical > 9) return std::nullopt;
  // Symmetric about iCalendar's medium, 5: 1-4 are its high, 6-9 its low.
  return ical <= 5 ? (ical + 1) / 2 : ical / 2 + 1;
}

}  // namespace plenara::ics
