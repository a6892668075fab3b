/*
 * Turns iCalendar text into task records and stores them. ReadIcsTasks makes two passes over each
 * VCALENDAR. The first indexes VTODO masters, their RECURRENCE-ID overrides and parent names by
 * UID. The second reads each standalone or master to-do through an ItemReader with ReadItem, which
 * fails with IcsError on bad values and otherwise records notes or skips in the shared IcsTasks.
 * Completed overrides become extra completed tasks through CompletedElsewhere, and duplicates of
 * stored or earlier tasks are skipped. ImportIcs inserts the result in one transaction, then
 * KeepIdentities saves each task's UID and item in a second one, whose failure only adds a note.
 */
#include "app/exchange/ics_import.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "app/exchange/ics_common.h"
#include "app/exchange/local_time.h"
#include "app/exchange/sync_items.h"
#include "app/exchange/task_list.h"
#include "app/scheduling/add_date.h"
#include "app/store/codes.h"
#include "app/store/decimal.h"
#include "app/store/errors.h"
#include "app/store/schema.h"
#include "app/store/text_limits.h"

namespace plenara {

namespace {

using ics::ContentLine;
using ics::IcsComponent;
using ics::IcsError;

// Days from 30 December 1899 to 1 January 1970.
constexpr int64_t kUnixEpochDay = 25569;

// Uppercases byte by byte for case-insensitive matching of property values and parameters; the
// unsigned char cast keeps toupper defined for bytes above 127.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Strips only spaces and tabs from both ends; an all-blank value gives "". For example, " 7\t"
// becomes "7".
std::string Trimmed(std::string_view s) {
  const size_t start = s.find_first_not_of(" \t");
  if (start == std::string_view::npos) return "";
  return std::string(s.substr(start, s.find_last_not_of(" \t") - start + 1));
}

// The declared size of a task field; 0 for a name not in kTaskFields, which CheckLength treats as
// no limit.
int32_t FieldSize(std::string_view name) {
  for (const FieldDef& f : kTaskFields) {
    if (f.name == name) return f.size;
  }
  return 0;
}

// A date-time read from a value, in local time.
struct When {
  // Days as TDateTime, with the time of day as a fraction, already in local time.
  TDateTime local = 0;
  // True when the value was a DATE with no time of day.
  bool is_date = false;
};

// Decodes the file's time zones on demand: the calendar's own VTIMEZONE
// definitions first, else the zones libical knows by name.
class Zones {
 public:
  // Keeps pointers into the calendar, so the calendar must outlive this object; a later VTIMEZONE
  // with the same TZID replaces an earlier one.
  explicit Zones(const IcsComponent& calendar) {
    for (const IcsComponent& c : calendar.children) {
      if (c.name != "VTIMEZONE") continue;
      if (const ContentLine* id = c.First("TZID")) definitions_[id->value] = &c;
    }
  }

  // A zone once decoded from the file is cached and found again by TZID. One that does not parse,
  // or that libical rejects, is freed, and the lookup falls back to libical's built-in zones by
  // name and then by TZID form. Built-in zones are not cached, and the result is nullptr when
  // nothing matches.
  icaltimezone* Find(const std::string& tzid) {
    if (const auto it = decoded_.find(tzid); it != decoded_.end()) return it->second.get();
    icaltimezone* zone = nullptr;
    if (const auto def = definitions_.find(tzid); def != definitions_.end()) {
      // The stored definition is written back out as text so that libical can parse it into its
      // own component.
      icalcomponent* c = icalparser_parse_string(def->second->Text().c_str());
      if (c != nullptr && icalcomponent_isa(c) == ICAL_VTIMEZONE_COMPONENT) {
        ics::Timezone own(icaltimezone_new());
        if (icaltimezone_set_component(own.get(), c)) {
          zone = own.get();
          decoded_[tzid] = std::move(own);
          return zone;
        }
      }
      if (c != nullptr) icalcomponent_free(c);
    }
    // Known zones are libical's to keep.
    zone = icaltimezone_get_builtin_timezone(tzid.c_str());
    if (zone == nullptr) zone = icaltimezone_get_builtin_timezone_from_tzid(tzid.c_str());
    return zone;
  }

 private:
  // VTIMEZONE definitions in the file by TZID, pointing into the calendar.
  std::map<std::string, const IcsComponent*> definitions_;
  // Zones decoded from those definitions; pointers returned by Find stay valid as long as this
  // object lives.
  std::map<std::string, ics::Timezone> decoded_;
};

// Reads one to-do item into a task.
class ItemReader {
 public:
  // Holds references only: the item, the shared zones and the shared result, all owned by
  // ReadIcsTasks. fallback may be null, and then no previous values stand in.
  ItemReader(const IcsComponent& item, Zones& zones, TDateTime today, IcsTasks& out,
             const TaskRecord* fallback)
      : item_(item), zones_(zones), today_(today), out_(out), fallback_(fallback) {}

  // Every error is thrown as an IcsError carrying the line and the item's description; it never
  // returns, so code after a call to it needs no else branch.
  [[noreturn]] void Fail(int line, const std::string& problem) const {
    throw IcsError(line, "At line " + std::to_string(line) + " in " + ics::Describe(item_) + ": " +
                             problem + ".");
  }
  [[noreturn]] void Fail(const ContentLine& p, const std::string& problem) const {
    Fail(p.line, problem);
  }
  // Notes are placed at the item's BEGIN line, not at the line of the property concerned.
  void Note(const std::string& text) {
    out_.notes.push_back({item_.begin_line, Described(), text});
  }
  std::string Described() const { return ics::Describe(item_); }

  // Unescaped first, so the length checked is the length stored.
  std::string Text(const ContentLine& p, std::string_view field, std::string_view what) const {
    std::string text = ics::UnescapeText(p.value);
    CheckLength(p, text, field, what);
    return text;
  }

  // A task's name (field "Title" or "SubTitle") longer than its field: its
  // head, cut between whole characters; the whole name is kept for the head
  // of the note (LongNames), and the import says so.
  std::string Name(const ContentLine& p, std::string_view what) {
    return Name(ics::UnescapeText(p.value), what);
  }
  // Always measured against the size of "Title", also for sub-task and group names. For example,
  // with a size of 10, a 14-character name yields a head of at most 10 characters, and the full
  // name waits in long_names_ for WithLongNames.
  std::string Name(std::string text, std::string_view what) {
    const int32_t size = FieldSize("Title");
    const size_t length = StoredLength(text);
    if (length <= static_cast<size_t>(size)) return text;
    std::string head = HeadThatFits(text, size);
    Note(std::string(what) + " has " + std::to_string(length) + " characters, more than the " +
         std::to_string(size) + " a name holds: it was shortened to \"" + head +
         "\", and the whole of it is at the head of the task's note");
    long_names_.push_back(std::move(text));
    return head;
  }
  // The note with the whole of each name that was shortened at its head.
  std::string WithLongNames(std::string note) {
    std::string head;
    for (const std::string& name : long_names_) {
      if (note.starts_with(name) || head.find(name) != std::string::npos) continue;
      head += name + "\n";
    }
    long_names_.clear();
    if (head.empty()) return note;
    return note.empty() ? head.substr(0, head.size() - 1) : head + "\n" + note;
  }

  // Fails only when the field has a size and the stored length goes beyond it.
  void CheckLength(const ContentLine& p, std::string_view text, std::string_view field,
                   std::string_view what) const {
    const size_t size = static_cast<size_t>(FieldSize(field));
    const size_t length = StoredLength(text);
    if (size > 0 && length > size) {
      Fail(p, std::string(what) + " has " + std::to_string(length) +
                  " characters; Plenara keeps at most " + std::to_string(size) + " there");
    }
  }

  // Parses a base-10 integer, with an optional sign, and checks it inclusively against [low,
  // high]. An empty value, trailing characters after the number, or an overflow all fail. For
  // example, " 12 " trims to "12" and then fails a 0 to 9 range.
  int64_t Integer(const ContentLine& p, int64_t low, int64_t high, std::string_view what) const {
    const std::string text = Trimmed(p.value);
    char* end = nullptr;
    // Cleared so that an errno left by earlier code is not mistaken for an overflow.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0) {
      Fail(p, std::string(what) + " \"" + text + "\" is not a whole number");
    }
    if (v < low || v > high) {
      Fail(p, std::string(what) + " " + text + " is out of range (" + std::to_string(low) + " to " +
                  std::to_string(high) + ")");
    }
    return v;
  }

  // Reads a DATE or DATE-TIME into local time. A value ending in Z is UTC. A TZID parameter is
  // looked up in the file's zones. With neither, or with a TZID that cannot be found, the value is
  // floating and is taken as local wall-clock time with no conversion.
  When DateTime(const ContentLine& p, std::string_view value) const {
    const std::string text = Trimmed(value);
    const icaltimetype t = icaltime_from_string(text.c_str());
    if (icaltime_is_null_time(t)) {
      // libical sets its error state on a parse failure; it is cleared so later libical calls do
      // not see a stale error.
      icalerror_clear_errno();
      Fail(p, "\"" + text + "\" in " + p.name + " is not a date or date-time");
    }
    if (t.year < 1 || t.year > 9999) {
      Fail(p, "the year of \"" + text + "\" in " + p.name + " is out of range (1 to 9999)");
    }
    TDateTime day = 0;
    // Catches dates that do not exist, such as the 31st of a 30-day month, which the year check
    // lets through.
    if (!TryEncodeDate(t.year, t.month, t.day, day)) {
      Fail(p, "the date \"" + text + "\" in " + p.name + " does not exist");
    }
    if (t.is_date) return {day, true};
    // Second 60 is allowed for a leap second and counted as 59 in the line below.
    if (t.hour > 23 || t.minute > 59 || t.second > 60) {
      Fail(p, "the time of \"" + text + "\" in " + p.name + " does not exist");
    }
    // For example, 08:30:60 gives (8*60+30)*60+59 = 30659 seconds.
    const int64_t seconds_of_day = (t.hour * 60 + t.minute) * 60 + std::min(t.second, 59);
    const std::string* tzid = p.Param("TZID");
    icaltimezone* zone = nullptr;
    if (icaltime_is_utc(t)) {
      zone = icaltimezone_get_utc_timezone();
    } else if (tzid != nullptr) {
      zone = zones_.Find(*tzid);
    }
    // An unknown TZID falls back to floating time here, with no note.
    if (zone == nullptr) return {day + seconds_of_day / 86400.0, false};
    int64_t utc = 0;
    if (zone == icaltimezone_get_utc_timezone()) {
      // UTC is counted straight from the day number, without libical. For example, day 25570 at
      // 01:00Z gives 1*86400+3600 = 90000 seconds.
      utc = (static_cast<int64_t>(day) - kUnixEpochDay) * 86400 + seconds_of_day;
    } else {
      icaltimetype local = t;
      local.zone = zone;
      utc = static_cast<int64_t>(icaltime_as_timet_with_zone(local, zone));
    }
    // Fails when the instant cannot be expressed as a local date-time.
    const std::optional<TDateTime> here = UtcSecondsToLocal(utc);
    if (!here) Fail(p, "the date-time \"" + text + "\" in " + p.name + " is out of range");
    return {*here, false};
  }
  When DateTime(const ContentLine& p) const { return DateTime(p, p.value); }

  // The local day of the first property with this name, or nothing when the item lacks it.
  std::optional<TDateTime> Day(std::string_view name) const {
    const ContentLine* p = item_.First(name);
    if (p == nullptr) return std::nullopt;
    return DateOf(DateTime(*p).local);
  }

  const IcsComponent& item() const { return item_; }
  TDateTime today() const { return today_; }
  // What stands in for a value the item does not give: the task's value
  // from before, else `otherwise`.
  TDateTime Fallback(std::optional<TDateTime> TaskRecord::*field, TDateTime otherwise) const {
    if (fallback_ != nullptr && (fallback_->*field).has_value()) return *(fallback_->*field);
    return otherwise;
  }
  bool HasFallback(std::optional<TDateTime> TaskRecord::*field) const {
    return fallback_ != nullptr && (fallback_->*field).has_value();
  }

 private:
  const IcsComponent& item_;
  Zones& zones_;
  TDateTime today_;
  IcsTasks& out_;
  const TaskRecord* fallback_;
  std::vector<std::string> long_names_;
};

// libical ends each BY list with ICAL_RECURRENCE_ARRAY_MAX, so an end marker in the first slot
// means the list is empty.
bool Unused(const short* by) {
  return by[0] == ICAL_RECURRENCE_ARRAY_MAX;
}

// Exactly one entry, and it equals value.
bool Single(const short* by, int value) {
  return by[0] == value && by[1] == ICAL_RECURRENCE_ARRAY_MAX;
}

// The task's repetition from its RRULE, when Plenara can keep it: sets
// typedo, Occur, Period, UntilDate and the scheduling fields, else notes why
// not. `due` is the due date the repetition counts from.
void ReadRepetition(ItemReader& r, const ContentLine& p, TDateTime due, TaskRecord& task) {
  const std::string text = Trimmed(p.value);
  // libical's parse gives the frequency and the BY lists; a rule with no frequency it understands
  // fails the import.
  icalrecurrencetype rule = icalrecurrencetype_from_string(text.c_str());
  if (rule.freq == ICAL_NO_RECURRENCE) {
    icalerror_clear_errno();
    r.Fail(p, "\"" + text + "\" is not a repetition rule");
  }
  // INTERVAL, UNTIL and COUNT as written: libical keeps the interval in 16
  // bits and the until date only to the year 3000.
  std::map<std::string, std::string> parts;
  // Splits at each ';'. Running to at == size takes the part after the last ';', keys are
  // uppercased, and a repeated key keeps its last value. For example, "FREQ=WEEKLY;INTERVAL=2"
  // gives {FREQ: WEEKLY, INTERVAL: 2}.
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find(';', at), text.size());
    const std::string part = text.substr(at, end - at);
    const size_t eq = part.find('=');
    if (eq != std::string::npos) parts[Upper(part.substr(0, eq))] = part.substr(eq + 1);
    at = end + 1;
  }
  // An absent key gives 0. Values are limited to 1 to 9 digits, so stoll cannot overflow, and a
  // sign such as "+2" or "-1" fails.
  const auto number = [&](const char* key) -> int64_t {
    const auto it = parts.find(key);
    if (it == parts.end()) return 0;
    const std::string& v = it->second;
    if (v.empty() || v.size() > 9 || !std::all_of(v.begin(), v.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c));
        })) {
      r.Fail(p, std::string(key) + " \"" + v + "\" in the repetition rule is not a count");
    }
    return std::stoll(v);
  };
  const int64_t interval = number("INTERVAL");
  const int64_t count = number("COUNT");
  const YearMonthDay d = DecodeDate(due);
  const int weekday = DayOfWeekFromSunday(due);  // iCalendar's SU = 1 ... SA = 7
  // A rule that uses any of these BY parts picks days that a fixed step from the due date cannot
  // reproduce.
  bool plain = Unused(rule.by_second) && Unused(rule.by_minute) && Unused(rule.by_hour) &&
               Unused(rule.by_year_day) && Unused(rule.by_week_no) && Unused(rule.by_set_pos);
  int32_t period = 0;
  int64_t months = 1;
  // The most units one step may span for days and months.
  int64_t limit = 65535;
  switch (rule.freq) {
    case ICAL_DAILY_RECURRENCE:
      period = Code(RepeatUnit::kDay);
      plain = plain && Unused(rule.by_day) && Unused(rule.by_month_day) && Unused(rule.by_month);
      break;
    case ICAL_WEEKLY_RECURRENCE:
      period = Code(RepeatUnit::kWeek);
      limit = 9362;  // 7 x 9362 days is the most the date arithmetic steps
      // A weekly rule may name one weekday, and only the due date's own.
      plain = plain && (Unused(rule.by_day) || Single(rule.by_day, weekday)) &&
              Unused(rule.by_month_day) && Unused(rule.by_month);
      break;
    case ICAL_MONTHLY_RECURRENCE:
      period = Code(RepeatUnit::kMonth);
      // A monthly rule may name one day of the month, and only the due date's own.
      plain = plain && Unused(rule.by_day) &&
              (Unused(rule.by_month_day) || Single(rule.by_month_day, d.day)) &&
              Unused(rule.by_month);
      break;
    case ICAL_YEARLY_RECURRENCE:
      // Years are kept as months: FREQ=YEARLY;INTERVAL=3 becomes a step of 36 months.
      period = Code(RepeatUnit::kMonth);
      months = 12;
      plain = plain && Unused(rule.by_day) &&
              (Unused(rule.by_month_day) || Single(rule.by_month_day, d.day)) &&
              (Unused(rule.by_month) || Single(rule.by_month, d.month));
      break;
    default:
      plain = false;
      break;
  }
  // The task stays the one-off kind ReadItem set before calling, unless the program's own
  // properties set it later.
  if (!plain) {
    r.Note("its repetition \"" + text +
           "\" is not one Plenara can keep (every N days, weeks, months or years on the due "
           "date's day): it was taken as a one-off task");
    return;
  }
  // A missing or zero INTERVAL counts as 1. For example, weekly with INTERVAL=10000 exceeds 9362
  // and fails.
  const int64_t occur = (interval < 1 ? 1 : interval) * months;
  if (occur > limit) {
    r.Fail(p, "it repeats every " + std::to_string(occur) + " " +
                  (period == Code(RepeatUnit::kDay)    ? "days"
                   : period == Code(RepeatUnit::kWeek) ? "weeks"
                                                       : "months") +
                  "; Plenara repeats at most every " + std::to_string(limit));
  }
  // The repetition steps from the due date, and weekends do not move it.
  task.typedo = Code(TaskType::kRecurring);
  task.Occur = static_cast<int32_t>(occur);
  task.Period = IntToStr(period);
  task.Shedbase = Code(ScheduleBase::kDue);
  task.Weekends = Code(WeekendRule::kNoMove);
  // A weekly task keeps its weekday, as the editor sets it (0 Sunday).
  task.Weekstring = period == Code(RepeatUnit::kWeek) ? weekday - 1 : -1;
  // UNTIL wins over COUNT. It is read from its text as written, with errors reported at the RRULE
  // line.
  if (const auto until = parts.find("UNTIL"); until != parts.end()) {
    task.UntilDate = DateOf(r.DateTime(p, until->second).local);
  } else if (count > 0) {
    // The day of the last occurrence, stepped as Plenara steps.
    const int64_t steps = (count - 1) * occur;
    if (steps == 0) {
      task.UntilDate = due;
    } else if (steps <= 65535 / (period == Code(RepeatUnit::kWeek) ? 7 : 1)) {
      const char* unit = period == Code(RepeatUnit::kDay)    ? "D"
                         : period == Code(RepeatUnit::kWeek) ? "W"
                                                             : "M";
      try {
        task.UntilDate = AddDate(static_cast<uint32_t>(steps), unit, due);
      } catch (const AppError&) {
        r.Note("the end of its repetition after " + std::to_string(count) +
               " times lies beyond the year 9999: it repeats without end");
      }
    } else {
      r.Note("the end of its repetition after " + std::to_string(count) +
             " times lies too far ahead: it repeats without end");
    }
  }
  // Added and excluded dates cannot be represented, so they are noted and dropped.
  if (!r.item().All("RDATE").empty() || !r.item().All("EXDATE").empty()) {
    r.Note("its added or left-out dates (RDATE, EXDATE) were not kept");
  }
}

// The local time of an alarm; nothing when it has no time Plenara can place.
std::optional<TDateTime> AlarmTime(ItemReader& r, const IcsComponent& alarm,
                                   const std::optional<When>& start,
                                   const std::optional<When>& due) {
  // An alarm with no TRIGGER has no time.
  const ContentLine* trigger = alarm.First("TRIGGER");
  if (trigger == nullptr) return std::nullopt;
  const std::string text = Trimmed(trigger->value);
  const std::string* kind = trigger->Param("VALUE");
  // Absolute when VALUE=DATE-TIME, or when the text starts with a digit, since durations start
  // with P, + or -.
  const bool absolute = (kind != nullptr && Upper(*kind) == "DATE-TIME") ||
                        (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])));
  if (absolute) return r.DateTime(*trigger).local;
  const icaldurationtype offset = icaldurationtype_from_string(text.c_str());
  if (icaldurationtype_is_bad_duration(offset)) {
    icalerror_clear_errno();
    r.Fail(*trigger, "\"" + text + "\" in TRIGGER is neither a date-time nor a duration");
  }
  const std::string* related = trigger->Param("RELATED");
  const bool from_end = related != nullptr && Upper(*related) == "END";
  // RELATED=END counts from the due time only. Otherwise the offset counts from the start, or from
  // the due time when there is no start. For example, -PT15M before a due time of 09:00 gives
  // 08:45.
  const std::optional<When>& anchor = from_end ? due : (start ? start : due);
  // No anchor: with RELATED=END and no due time, nothing is returned even when a start exists.
  if (!anchor) return std::nullopt;
  return anchor->local + icaldurationtype_as_int(offset) / 86400.0;
}

// The program's integer property, range-checked; nothing when the item lacks it.
std::optional<int64_t> XInteger(ItemReader& r, std::string_view name, int64_t low, int64_t high) {
  const ContentLine* p = r.item().First(name);
  if (p == nullptr) return std::nullopt;
  return r.Integer(*p, low, high, name);
}

// Unescaped before it is read; only the day is kept.
std::optional<TDateTime> XDay(ItemReader& r, std::string_view name) {
  const ContentLine* p = r.item().First(name);
  if (p == nullptr) return std::nullopt;
  const When w = r.DateTime(*p, ics::UnescapeText(p->value));
  return DateOf(w.local);
}

// An empty UID means the item has no identity; ReadIcsTasks does not index such items.
std::string UidOf(const IcsComponent& c) {
  const ContentLine* uid = c.First("UID");
  return uid == nullptr ? "" : Trimmed(ics::UnescapeText(uid->value));
}

// A calendar holding one item: the calendar's own properties, its time
// zones, the item and the overrides of its occurrences.
std::string ItemText(const IcsComponent& calendar, const IcsComponent& item,
                     const std::vector<const IcsComponent*>& overrides) {
  // Holds the calendar's own properties, every VTIMEZONE, the item and its overrides, folded into
  // lines; this is the text KeepIdentities stores with the task.
  IcsComponent out;
  out.name = calendar.name;
  out.properties = calendar.properties;
  for (const IcsComponent& c : calendar.children) {
    if (c.name == "VTIMEZONE") out.children.push_back(c);
  }
  out.children.push_back(item);
  for (const IcsComponent* o : overrides) out.children.push_back(*o);
  return ics::FoldedText(out);
}

// A completed occurrence and the line of its override.
struct Occurrence {
  int line = 0;
  TaskRecord task;
};

// Turns the completed overrides of a repeating master into separate completed tasks, and moves
// `task`, the series, on to its next open occurrence. This needs an RRULE, a written start day
// (DTSTART, else DUE) and a series not itself complete; otherwise the overrides are noted and
// dropped.
std::vector<Occurrence> CompletedElsewhere(ItemReader& r,
                                           const std::vector<const IcsComponent*>& overrides,
                                           TaskRecord& task) {
  std::vector<Occurrence> out;
  const IcsComponent& master = r.item();
  const ContentLine* rule_line = master.First("RRULE");
  const ContentLine* start_line = master.First("DTSTART");
  if (start_line == nullptr) start_line = master.First("DUE");
  const std::optional<TDateTime> start = ics::WrittenDay(start_line);
  if (rule_line == nullptr || !start || task.status == Code(TaskStatus::kComplete)) {
    r.Note("its changed occurrences (RECURRENCE-ID) were left out: it does not repeat");
    return out;
  }
  // Completed occurrences by the day they were due, as written.
  std::map<TDateTime, const IcsComponent*> done;
  for (const IcsComponent* o : overrides) {
    const std::optional<TDateTime> day = ics::WrittenDay(o->First("RECURRENCE-ID"));
    // Every override here has a RECURRENCE-ID, since ReadIcsTasks grouped them by it, so the
    // dereference is valid.
    if (!day) r.Fail(*o->First("RECURRENCE-ID"), "its RECURRENCE-ID is not a date or date-time");
    // emplace keeps the first override when two name the same day.
    if (ics::IsCompleted(*o)) done.emplace(*day, o);
  }
  if (done.empty()) return out;
  std::optional<TDateTime> open;
  if (const auto next = ics::OpenOccurrence(master, overrides)) open = ics::WrittenDay(*next);

  // Each occurrence is copied from the series as read, before `task` is changed below.
  const TaskRecord series = task;
  for (const auto& [day, o] : done) {
    TaskRecord t = series;
    // Shifted by the occurrence's distance from the written start. For example, with a start on
    // day 100, a series due day 105 and an override on day 114, the occurrence is due day 119.
    t.DoDate = *series.DoDate + (day - *start);
    t.ListDate = *t.DoDate - t.daysbefore.value_or(0);
    t.status = Code(TaskStatus::kComplete);
    t.StartDate.reset();
    // Completed on its due day unless the override gives COMPLETED.
    t.CompleteDate = *t.DoDate;
    if (const ContentLine* c = o->First("COMPLETED")) {
      t.CompleteDate = DateOf(r.DateTime(*c).local);
    }
    if (const ContentLine* summary = o->First("SUMMARY")) {
      const std::string name = r.Name(*summary, "the name of its occurrence");
      if (!Trimmed(name).empty()) {
        t.SubTitle = name;
        if (!t.issub.value_or(false)) t.Title = name;
      }
      // Only this branch called r.Name, so any full name it shortened is prepended to this
      // occurrence's note here; a note left empty is cleared.
      t.Note = r.WithLongNames(t.Note.value_or(""));
      if (t.Note->empty()) t.Note.reset();
    }
    out.push_back({o->begin_line, std::move(t)});
  }
  if (open) {
    // The series moves on to its next open occurrence, by the same shift.
    task.DoDate = *series.DoDate + (*open - *start);
    task.ListDate = *task.DoDate - task.daysbefore.value_or(0);
  } else {
    // Every occurrence is done: the series is its last one, completed.
    task = std::move(out.back().task);
    out.pop_back();
  }
  return out;
}

// The properties iCalendar gives a to-do (RFC 5545, 7986, 9253 and the
// drafts programs write); others than these and X- extensions are noted as
// ignored, a misspelling such as PERCENT_COMPLETE among them.
bool KnownProperty(std::string_view name) {
  // Built once, on first use.
  static const std::set<std::string_view> known = {"ATTACH",
                                                   "ATTENDEE",
                                                   "CATEGORIES",
                                                   "CLASS",
                                                   "COLOR",
                                                   "COMMENT",
                                                   "COMPLETED",
                                                   "CONFERENCE",
                                                   "CONTACT",
                                                   "CREATED",
                                                   "DESCRIPTION",
                                                   "DTSTAMP",
                                                   "DTSTART",
                                                   "DUE",
                                                   "DURATION",
                                                   "EXDATE",
                                                   "GEO",
                                                   "IMAGE",
                                                   "LAST-MODIFIED",
                                                   "LOCATION",
                                                   "ORGANIZER",
                                                   "PERCENT-COMPLETE",
                                                   "PRIORITY",
                                                   "RDATE",
                                                   "RECURRENCE-ID",
                                                   "RELATED-TO",
                                                   "REQUEST-STATUS",
                                                   "RESOURCES",
                                                   "RRULE",
                                                   "SEQUENCE",
                                                   "STATUS",
                                                   "SUMMARY",
                                                   "UID",
                                                   "URL",
                                                   "REFRESH-INTERVAL",
                                                   "SOURCE",
                                                   "NAME",
                                                   "LINK",
                                                   "CONCEPT",
                                                   "REFID",
                                                   "ESTIMATED-DURATION"};
  return known.contains(name) || name.starts_with("X-");
}

void NoteUnknownProperties(ItemReader& r) {
  std::set<std::string> noted;
  // Each unknown name is noted once, at its first line.
  for (const ContentLine& p : r.item().properties) {
    if (KnownProperty(p.name) || !noted.insert(p.name).second) continue;
    r.Note("its property " + p.name + " (line " + std::to_string(p.line) +
           ") is not one iCalendar knows: it was ignored");
  }
}

// Reads one to-do into a task; returns nothing when the item is skipped (cancelled, or with no
// name), having recorded why in out.skipped. The order matters: the due date must exist before the
// repetition and the list date are derived, and the program's own properties come last so that
// they override every derived value.
std::optional<TaskRecord> ReadItem(ItemReader& r, const std::map<std::string, std::string>& parents,
                                   IcsTasks& out) {
  const IcsComponent& item = r.item();
  TaskRecord task;

  // Status first: a cancelled to-do is no task.
  int32_t status = Code(TaskStatus::kNotStarted);
  // STATUS wins over COMPLETED and PERCENT-COMPLETE; a status value not known for to-dos fails the
  // import.
  if (const ContentLine* p = item.First("STATUS")) {
    const std::string value = Upper(Trimmed(p->value));
    if (value == "CANCELLED") {
      out.skipped.push_back({item.begin_line, r.Described(), "it is cancelled"});
      return std::nullopt;
    }
    if (value == "NEEDS-ACTION") {
      status = Code(TaskStatus::kNotStarted);
    } else if (value == "IN-PROCESS") {
      status = Code(TaskStatus::kStarted);
    } else if (value == "COMPLETED") {
      status = Code(TaskStatus::kComplete);
    } else {
      r.Fail(*p, "\"" + Trimmed(p->value) + "\" is not a status of a to-do");
    }
  } else if (item.First("COMPLETED") != nullptr) {
    status = Code(TaskStatus::kComplete);
  } else if (const ContentLine* p = item.First("PERCENT-COMPLETE")) {
    // For example, 100 is complete, 40 is started and 0 is not started.
    const int64_t percent = r.Integer(*p, 0, 100, "PERCENT-COMPLETE");
    status = percent == 100 ? Code(TaskStatus::kComplete)
             : percent > 0  ? Code(TaskStatus::kStarted)
                            : Code(TaskStatus::kNotStarted);
  }
  task.status = status;

  const ContentLine* summary = item.First("SUMMARY");
  std::string name;
  if (summary != nullptr) {
    // A shortened name's full text is added to the note further down.
    name = r.Name(*summary, "the name");
    // A task's name is one line.
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '\n'; }, ' ');
  }
  // A missing, empty or all-blank name skips the item.
  if (Trimmed(name).empty()) {
    out.skipped.push_back({item.begin_line, r.Described(), "it has no name (SUMMARY)"});
    return std::nullopt;
  }
  task.Title = name;
  task.SubTitle = name;
  task.issub = false;
  // The program's own group property wins over RELATED-TO: its value becomes the Title, and the
  // item's own name stays as SubTitle.
  if (const ContentLine* p = item.First(ics::kXGroup)) {
    task.Title = r.Name(*p, "the group name");
    task.issub = true;
  } else if (const ContentLine* p = item.First("RELATED-TO")) {
    const std::string* type = p->Param("RELTYPE");
    const auto parent = parents.find(Trimmed(ics::UnescapeText(p->value)));
    // Only a parent link (RELTYPE absent or PARENT) to a UID whose name is known, from this
    // calendar or from outside_parents, makes a sub-task; any other link leaves a top-level task,
    // with no note.
    if ((type == nullptr || Upper(*type) == "PARENT") && parent != parents.end()) {
      task.Title = r.Name(parent->second, "the name of its parent item");
      task.issub = true;
    }
  }

  if (const ContentLine* p = item.First("DESCRIPTION")) task.Note = ics::UnescapeText(p->value);
  // Prepends the full text of any name shortened so far.
  if (std::string note = r.WithLongNames(task.Note.value_or("")); !note.empty()) task.Note = note;

  std::optional<When> start, due;
  // DTSTART is read first so that DURATION can count from it.
  if (const ContentLine* p = item.First("DTSTART")) start = r.DateTime(*p);
  if (const ContentLine* p = item.First("DUE")) {
    due = r.DateTime(*p);
  } else if (const ContentLine* d = item.First("DURATION"); d != nullptr && start) {
    // A to-do that starts and lasts is due when it ends.
    const std::string text = Trimmed(d->value);
    const icaldurationtype length = icaldurationtype_from_string(text.c_str());
    if (icaldurationtype_is_bad_duration(length)) {
      icalerror_clear_errno();
      r.Fail(*d, "\"" + text + "\" in DURATION is not a duration");
    }
    // For example, a start at 10:00 with PT2H is due at 12:00; the due value is a date exactly
    // when the start is.
    due = When{start->local + icaldurationtype_as_int(length) / 86400.0, start->is_date};
  }
  // The due date comes from DUE (or start plus DURATION), else DTSTART, else the previous task's
  // due date, else today with a note.
  if (due) {
    task.DoDate = DateOf(due->local);
  } else if (start) {
    task.DoDate = DateOf(start->local);
  } else if (r.HasFallback(&TaskRecord::DoDate)) {
    task.DoDate = r.Fallback(&TaskRecord::DoDate, r.today());
  } else {
    task.DoDate = r.today();
    r.Note("it has no due date: it is due today");
  }
  // Entry day from CREATED, else the previous task's, else today, with no note.
  task.Enterdate = r.Day("CREATED").value_or(r.Fallback(&TaskRecord::Enterdate, r.today()));
  // A COMPLETED day is kept whatever the status; a complete task without one takes the previous
  // completion day, or today with a note.
  if (const auto completed = r.Day("COMPLETED")) {
    task.CompleteDate = completed;
  } else if (status == Code(TaskStatus::kComplete)) {
    if (r.HasFallback(&TaskRecord::CompleteDate)) {
      task.CompleteDate = r.Fallback(&TaskRecord::CompleteDate, r.today());
    } else {
      task.CompleteDate = r.today();
      r.Note("the day it was completed is not given: it counts as completed today");
    }
  }

  if (const ContentLine* p = item.First("PRIORITY")) {
    if (Trimmed(p->value).empty()) {
      r.Note("its PRIORITY is empty: it has no priority");
    } else {
      // 0 to 9 is accepted, but FromIcalPriority gives nothing for 0 (undefined), which leaves the
      // priority unset.
      const int64_t ical = r.Integer(*p, 0, 9, "PRIORITY");
      if (const auto mapped = ics::FromIcalPriority(static_cast<int>(ical))) {
        task.Priority = *mapped;
      }
    }
  }
  NoteUnknownProperties(r);

  // Every CATEGORIES line counts, split at unescaped commas, trimmed and with blanks dropped.
  // category_line is the line of the first category kept, so a length failure points at it.
  std::vector<std::string> categories;
  const ContentLine* category_line = nullptr;
  for (const ContentLine* p : item.All("CATEGORIES")) {
    for (std::string& c : ics::SplitTextList(p->value)) {
      c = Trimmed(c);
      if (c.empty()) continue;
      if (categories.empty()) category_line = p;
      categories.push_back(std::move(c));
    }
  }
  // The program's own category property wins. Otherwise the first category is kept and any others
  // are noted; with none, the default category applies.
  if (const ContentLine* p = item.First(ics::kXCategory)) {
    task.Category = r.Text(*p, "Category", "the category");
  } else if (!categories.empty()) {
    r.CheckLength(*category_line, categories.front(), "Category", "the category");
    task.Category = categories.front();
    if (categories.size() > 1) {
      r.Note("it has " + std::to_string(categories.size()) + " categories; Plenara keeps one: \"" +
             categories.front() + "\"");
    }
  } else {
    task.Category = std::string(kDefaultCategory);
  }

  if (const ContentLine* p = item.First("URL")) {
    std::string link = Trimmed(ics::UnescapeText(p->value));
    // A file named by a URL is opened by its path.
    if (link.starts_with("file://")) {
      std::string path;
      const std::string_view rest = std::string_view(link).substr(7);
      const size_t slash = rest.find('/');
      const std::string_view host = rest.substr(0, slash);
      if (slash != std::string_view::npos && (host.empty() || host == "localhost")) {
        for (size_t i = slash; i < rest.size(); ++i) {
          if (rest[i] == '%' && i + 2 < rest.size() &&
              std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
              std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            // Two hex digits always give 0 to 255, which fits one byte.
            path += static_cast<char>(std::stoi(std::string(rest.substr(i + 1, 2)), nullptr, 16));
            i += 2;
          } else {
            path += rest[i];
          }
        }
        link = path;
      }
    }
    // The length is checked after decoding; an empty link leaves both fields unset.
    r.CheckLength(*p, link, "Hyperlink", "the link");
    if (!link.empty()) {
      task.Hyperlink = link;
      task.HyperLinked = true;
    }
  }

  // Defaults for a one-off task; the repetition, the alarms and the program's own properties may
  // change them.
  task.typedo = Code(TaskType::kTask);
  task.daysbefore = 0;
  task.showindailyoption = Code(ShowOption::kDaysBefore);
  task.SortIndex = Code(SortIndex::kLive);

  const std::vector<const ContentLine*> rules = item.All("RRULE");
  if (!rules.empty()) {
    // Every branch above has set DoDate, so the dereference is valid; only the first RRULE is
    // read.
    ReadRepetition(r, *rules.front(), *task.DoDate, task);
    if (rules.size() > 1) r.Note("it has several repetition rules; Plenara kept the first");
  }

  std::vector<TDateTime> alarms;
  for (const IcsComponent& alarm : item.children) {
    if (alarm.name != "VALARM") continue;
    if (const auto at = AlarmTime(r, alarm, start, due)) {
      alarms.push_back(*at);
    } else {
      r.Note("an alarm with no time Plenara can place was left out");
    }
  }
  if (!alarms.empty()) {
    // A repeating task keeps no alarm. A one-off task becomes a reminder at its first alarm's
    // time.
    if (task.typedo == Code(TaskType::kRecurring)) {
      r.Note("its alarm was left out: Plenara reminds only of tasks that do not repeat");
    } else {
      task.typedo = Code(TaskType::kReminder);
      task.Reminderdate = alarms.front();
      if (alarms.size() > 1) r.Note("it has several alarms; Plenara kept the first");
    }
  }

  // Plenara's own properties give their fields exactly.
  if (const auto v = XInteger(r, ics::kXType, 0, 2)) task.typedo = static_cast<int32_t>(*v);
  if (const auto v = XDay(r, ics::kXStarted)) task.StartDate = v;
  if (const auto v = XInteger(r, ics::kXDaysBefore, -65535, 65535)) {
    task.daysbefore = static_cast<int32_t>(*v);
  }
  if (const auto v = XInteger(r, ics::kXShow, INT32_MIN, INT32_MAX)) {
    task.showindailyoption = static_cast<int32_t>(*v);
  }
  if (const auto v = XInteger(r, ics::kXOccur, INT32_MIN, INT32_MAX)) {
    task.Occur = static_cast<int32_t>(*v);
  }
  if (const ContentLine* p = item.First(ics::kXPeriod))
    task.Period = r.Text(*p, "Period", "the unit");
  if (const auto v = XDay(r, ics::kXUntil)) task.UntilDate = v;
  if (const auto v = XInteger(r, ics::kXWeekends, -32768, 32767)) {
    task.Weekends = static_cast<int32_t>(*v);
  }
  if (const auto v = XInteger(r, ics::kXBase, INT32_MIN, INT32_MAX)) {
    task.Shedbase = static_cast<int32_t>(*v);
  }
  if (const auto v = XInteger(r, ics::kXWeekday, -32768, 32767)) {
    task.Weekstring = static_cast<int32_t>(*v);
  }
  if (const ContentLine* p = item.First(ics::kXMonthDay)) {
    task.Monthdates = r.Text(*p, "Monthdates", "the day of the month");
  }
  if (const ContentLine* p = item.First(ics::kXReminder)) {
    // Unescaped and read as a full date-time, so the reminder keeps its time of day.
    task.Reminderdate = r.DateTime(*p, ics::UnescapeText(p->value)).local;
  }
  if (const ContentLine* p = item.First(ics::kXLink)) {
    task.Hyperlink = r.Text(*p, "Hyperlink", "the link");
  }
  if (const ContentLine* p = item.First(ics::kXLinked)) {
    const std::string value = Upper(Trimmed(p->value));
    // Case does not matter, but nothing other than TRUE or FALSE is accepted.
    if (value != "TRUE" && value != "FALSE") r.Fail(*p, "\"" + value + "\" is not TRUE or FALSE");
    task.HyperLinked = value == "TRUE";
  }

  // Listed from its due date less the days before, as every save lists it.
  if (const auto v = XDay(r, ics::kXListDate)) {
    task.ListDate = v;
  } else {
    // For example, with 3 days before and due day N, the task is listed from day N-3. Days before
    // of up to 65535 from the program's own property can push this outside years 1 to 9999, which
    // DecodeDate reports as year 0.
    task.ListDate = *task.DoDate - *task.daysbefore;
    if (DecodeDate(*task.ListDate).year == 0) {
      r.Fail(item.begin_line, "the day it is listed from lies outside the years 1 to 9999");
    }
  }
  return task;
}

using TaskKey = std::tuple<std::string, std::string, TDateTime, int32_t, int32_t>;

// Two tasks with the same name, sub-name, due day, kind and status count as the same task; missing
// fields compare as 0 or "".
TaskKey KeyOf(const TaskRecord& t) {
  return {t.Title.value_or(""), t.SubTitle.value_or(""), DateOf(t.DoDate.value_or(0)),
          t.typedo.value_or(0), t.status.value_or(0)};
}

std::string Plural(size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Each imported task keeps its item's UID (unless another task has it
// already) and the item.
void KeepIdentities(DataModule& data, const std::vector<IcsTasks::Taken>& taken,
                    const std::vector<int32_t>& ids, TDateTime today) {
  SyncItems items(data);
  std::set<std::string> used;
  for (const SyncItem& item : items.ReadAll()) used.insert(item.uid);
  TaskTransaction transaction(data, true);
  for (size_t i = 0; i < taken.size() && i < ids.size(); ++i) {
    SyncItem item;
    item.task_id = ids[i];
    item.uid = taken[i].uid;
    if (item.uid.empty() || used.contains(item.uid)) item.uid = NewUid();
    used.insert(item.uid);
    if (!taken[i].series.empty()) {
      item.state = SyncItemState::kHistory;
      item.series = taken[i].series;
    } else {
      item.ics = taken[i].item;
      item.base = EncodeTask(ItemFields(taken[i].task));
    }
    item.changed = today;
    items.Write(item);
  }
  transaction.Commit();
}

}  // namespace

IcsTasks ReadIcsTasks(std::string_view bytes, TDateTime today,
                      const std::vector<TaskRecord>& existing, const TaskRecord* fallback,
                      const std::map<std::string, std::string>& outside_parents) {
  // Top-level components other than VCALENDAR are passed over without a note.
  const std::vector<IcsComponent> calendars = ics::ReadCalendars(bytes);
  IcsTasks out;
  std::set<TaskKey> known;
  // Stored tasks seed the duplicate check, so importing the same file again skips every task.
  for (const TaskRecord& t : existing) known.insert(KeyOf(t));
  for (const IcsComponent& calendar : calendars) {
    if (calendar.name != "VCALENDAR") continue;
    if (const ContentLine* version = calendar.First("VERSION")) {
      if (Trimmed(version->value) == "1.0") {
        throw IcsError(version->line, "At line " + std::to_string(version->line) +
                                          ", the calendar says it is a vCalendar 1.0 file; "
                                          "Plenara reads iCalendar (version 2.0) files.");
      }
    }
    Zones zones(calendar);
    // Sub-items name their parents by UID.
    std::map<std::string, std::string> parents = outside_parents;
    // The items of a series share their UID: the master, and the overrides
    // of single occurrences (RECURRENCE-ID).
    std::map<std::string, const IcsComponent*> masters;
    std::map<std::string, std::vector<const IcsComponent*>> overrides;
    for (const IcsComponent& c : calendar.children) {
      if (c.name != "VTODO") continue;
      const std::string uid = UidOf(c);
      // An item with no UID is not indexed, but the second pass still reads it as a task on its
      // own.
      if (uid.empty()) continue;
      if (c.First("RECURRENCE-ID") != nullptr) {
        overrides[uid].push_back(&c);
        continue;
      }
      // When two masters share a UID, the first is kept; the later one is read on its own, without
      // overrides.
      masters.emplace(uid, &c);
      if (const ContentLine* summary = c.First("SUMMARY")) {
        parents[uid] = ics::UnescapeText(summary->value);
      }
    }
    for (const IcsComponent& c : calendar.children) {
      if (c.name == "VTIMEZONE") continue;
      if (c.name != "VTODO") {
        const std::string reason = c.name == "VEVENT"      ? "an event is not a to-do"
                                   : c.name == "VJOURNAL"  ? "a journal entry is not a to-do"
                                   : c.name == "VFREEBUSY" ? "free/busy time is not a to-do"
                                                           : "it is not a to-do";
        out.skipped.push_back({c.begin_line, ics::Describe(c), reason});
        continue;
      }
      const std::string uid = UidOf(c);
      const bool is_override = c.First("RECURRENCE-ID") != nullptr;
      const auto master = masters.find(uid);
      // An override is read with its master; one without is an item alone.
      if (is_override && master != masters.end()) continue;
      const bool is_master = !uid.empty() && master != masters.end() && master->second == &c;
      std::vector<const IcsComponent*> own;
      if (is_master) {
        if (const auto o = overrides.find(uid); o != overrides.end()) own = o->second;
      }

      ItemReader reader(c, zones, today, out, fallback);
      std::optional<TaskRecord> task = ReadItem(reader, parents, out);
      if (!task) continue;
      std::vector<IcsTasks::Taken> completed;
      // Completed occurrences are worked out before the duplicate check; when the series itself is
      // a duplicate they are dropped with it.
      if (!own.empty()) {
        for (Occurrence& done : CompletedElsewhere(reader, own, *task)) {
          // An empty UID and item, with the series' UID set, is what makes KeepIdentities store
          // the occurrence as history.
          completed.push_back({done.line, std::move(done.task), "", "", uid});
        }
      }
      if (!known.insert(KeyOf(*task)).second) {
        out.skipped.push_back({c.begin_line, ics::Describe(c),
                               "the same task is already there (name, due date, kind and status)"});
        continue;
      }
      // The series keeps its UID and an item holding its overrides.
      out.tasks.push_back({c.begin_line, std::move(*task), uid, ItemText(calendar, c, own), ""});
      for (IcsTasks::Taken& done : completed) {
        // Each occurrence also goes through the duplicate check on its own key.
        if (known.insert(KeyOf(done.task)).second) out.tasks.push_back(std::move(done));
      }
    }
  }
  return out;
}

IcsImportResult ImportIcs(DataModule& data, std::string_view bytes, TDateTime today) {
  IcsImportResult result;
  // Checked for duplicates against every stored task; with nothing to add, nothing is written.
  result.read = ReadIcsTasks(bytes, today, ReadTasks(data));
  if (result.read.tasks.empty()) return result;
  TaskTable& tasks = data.Tasks();
  TaskTransaction transaction(data);
  std::vector<int32_t> ids;
  // One transaction for all insertions; a failing task cancels its row and ends the import with an
  // IcsError naming its line. ids follows the order of read.tasks, which KeepIdentities relies on.
  for (const IcsTasks::Taken& taken : result.read.tasks) {
    try {
      tasks.Insert();
      WriteTaskRecord(tasks, taken.task);
      // As every insertion: the record's own RecordId, already assigned.
      ids.push_back(tasks.FieldByName("RecordId").AsInteger());
      tasks.FieldByName("Subref").SetInteger(ids.back());
      tasks.Post();
    } catch (const AppError& e) {
      tasks.Cancel();
      throw IcsError(taken.line, "The task of line " + std::to_string(taken.line) + " (\"" +
                                     taken.task.SubTitle.value_or("") +
                                     "\") could not be stored: " + e.what());
    }
  }
  transaction.Commit();
  tasks.First();
  try {
    KeepIdentities(data, result.read.tasks, ids, today);
  } catch (const AppError& e) {
    result.read.notes.push_back({0, "the file's to-dos",
                                 std::string("their UIDs could not be kept (") + e.what() +
                                     "): an export gives them new ones"});
  }
  return result;
}

// At most `listed` entries per section, then a count of the rest. For example, with listed 3 and 5
// skipped items, three lines are followed by "... and 2 more."
std::string IcsImportResult::Summary(std::string_view file_name, size_t listed) const {
  const auto list = [&](const std::vector<IcsItem>& items) {
    std::string out;
    for (size_t i = 0; i < items.size() && i < listed; ++i) {
      out += "\n- " + items[i].description + ": " + items[i].text + ".";
    }
    if (items.size() > listed)
      out += "\n- ... and " + std::to_string(items.size() - listed) + " more.";
    return out;
  };
  std::string out = "Imported " + Plural(read.tasks.size(), "task", "tasks") + " from " +
                    std::string(file_name) + ".";
  if (!read.skipped.empty()) {
    out += "\n\nSkipped " + Plural(read.skipped.size(), "item", "items") + ":" + list(read.skipped);
  }
  if (!read.notes.empty()) out += "\n\nNotes:" + list(read.notes);
  return out;
}

}  // namespace plenara
