// The iCalendar import, which reads files from anywhere: any bytes become
// tasks or are refused with an IcsError naming the line. Nothing else may
// come out of it: no crash, no other exception, no leak.
#include <string_view>

#include "app/exchange/ics_import.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  plenara::TaskRecord existing;
  existing.Title = existing.SubTitle = "Shop";
  existing.DoDate = 38117;  // 10 May 2004
  try {
    plenara::ReadIcsTasks(bytes, 38119, {existing});
  } catch (const plenara::ics::IcsError&) {
    // Refused, as bad input is.
  }
  return 0;
}
