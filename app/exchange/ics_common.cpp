/*
 * Shared iCalendar helpers: priority mapping both ways, the completed test, the day a date is
 * written on, and the first open occurrence of a repeating to-do. OpenOccurrence first gathers the
 * days to skip: the RECURRENCE-ID days of completed overrides, and every day in the master's
 * EXDATE lists. It then steps libical's recurrence iterator from the start until it reaches a day
 * not in that set.
 */
#include "app/exchange/ics_common.h"

#include <set>

#include "app/store/date_time.h"

namespace plenara::ics {

std::optional<int> ToIcalPriority(int plenara) {
  if (plenara < 1 || plenara > 5) return std::nullopt;
  // Plenara's 1 to 5 map onto odd values; for example, 3 goes to 5.
  return 2 * plenara - 1;
}

std::optional<int> FromIcalPriority(int ical) {
  if (ical < 1 || ical > 9) return std::nullopt;
  // Symmetric about iCalendar's medium, 5: 1-4 are its high, 6-9 its low.
  return ical <= 5 ? (ical + 1) / 2 : ical / 2 + 1;
}

namespace {

std::string Trimmed(std::string_view s) {
  // Only blanks and tabs are cut, and an all-blank text gives an empty string.
  const size_t start = s.find_first_not_of(" \t");
  if (start == std::string_view::npos) return "";
  return std::string(s.substr(start, s.find_last_not_of(" \t") - start + 1));
}

std::string Upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps bytes above 127 valid input for toupper.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool IsCompleted(const IcsComponent& c) {
  if (const ContentLine* status = c.First("STATUS")) {
    // A STATUS line decides alone, so NEEDS-ACTION together with a COMPLETED line is not done. Its
    // value is compared trimmed and regardless of case.
    return Upper(Trimmed(status->value)) == "COMPLETED";
  }
  if (c.First("COMPLETED") != nullptr) return true;
  const ContentLine* percent = c.First("PERCENT-COMPLETE");
  return percent != nullptr && Trimmed(percent->value) == "100";
}

std::optional<double> WrittenDay(const icaltimetype& t) {
  TDateTime day = 0;
  // A null time, or a date TryEncodeDate rejects, gives nothing, and the time of day is dropped.
  if (icaltime_is_null_time(t) || !TryEncodeDate(t.year, t.month, t.day, day)) return std::nullopt;
  return day;
}

std::optional<double> WrittenDay(const ContentLine* p) {
  if (p == nullptr) return std::nullopt;
  const icaltimetype t = icaltime_from_string(Trimmed(p->value).c_str());
  // libical records a parse failure in its global error number. Clearing it keeps the failure from
  // carrying over to later calls.
  icalerror_clear_errno();
  return WrittenDay(t);
}

std::optional<icaltimetype> OpenOccurrence(const IcsComponent& master,
                                           const std::vector<const IcsComponent*>& overrides) {
  const ContentLine* rule_line = master.First("RRULE");
  const ContentLine* start_line = master.First("DTSTART");
  if (start_line == nullptr) start_line = master.First("DUE");
  // Without both a rule and a start there is no series to step.
  if (rule_line == nullptr || start_line == nullptr) return std::nullopt;
  std::set<double> skipped;
  for (const IcsComponent* o : overrides) {
    // Only completed overrides count as done; an override still open leaves its day open.
    if (!IsCompleted(*o)) continue;
    if (const auto day = WrittenDay(o->First("RECURRENCE-ID"))) skipped.insert(*day);
  }
  for (const ContentLine* p : master.All("EXDATE")) {
    // One EXDATE line may list several days, separated by commas.
    for (const std::string& value : SplitTextList(p->value)) {
      const icaltimetype t = icaltime_from_string(Trimmed(value).c_str());
      icalerror_clear_errno();
      if (const auto day = WrittenDay(t)) skipped.insert(*day);
    }
  }
  const icalrecurrencetype rule = icalrecurrencetype_from_string(Trimmed(rule_line->value).c_str());
  icaltimetype first = icaltime_from_string(Trimmed(start_line->value).c_str());
  icalerror_clear_errno();
  // An unreadable rule comes back with no frequency, which is treated like no rule at all.
  if (rule.freq == ICAL_NO_RECURRENCE || icaltime_is_null_time(first)) return std::nullopt;
  // With the zone cleared, the iterator works in the written values, so its days match the skipped
  // ones.
  first.zone = nullptr;
  icalrecur_iterator* it = icalrecur_iterator_new(rule, first);
  std::optional<icaltimetype> open;
  // A series is stepped through as far as its completed occurrences reach,
  // and a little beyond.
  for (int n = 0; it != nullptr && n < 100000; ++n) {
    const icaltimetype next = icalrecur_iterator_next(it);
    const std::optional<double> day = WrittenDay(next);
    // A null time from the iterator ends the series, and then nothing is open.
    if (!day) break;
    if (skipped.contains(*day)) continue;
    open = next;
    break;
  }
  // The iterator is freed after the loop, whether an occurrence was found or not.
  if (it != nullptr) icalrecur_iterator_free(it);
  icalerror_clear_errno();
  return open;
}

}  // namespace plenara::ics
