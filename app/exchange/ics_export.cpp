#include "app/exchange/ics_export.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/exchange/ics_common.h"
#include "app/exchange/local_time.h"
#include "app/store/codes.h"
#include "app/store/decimal.h"
#include "app/store/errors.h"

namespace plenara {

namespace {

using ics::Component;

std::string DateText(TDateTime value) {
  const YearMonthDay d = DecodeDate(value);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
  return buf;
}

std::string LocalDateTimeText(TDateTime value) {
  const int seconds = MillisecondOfDay(value) / 1000;
  char buf[96];
  std::snprintf(buf, sizeof buf, "T%02d%02d%02d", seconds / 3600 % 24, seconds / 60 % 60,
                seconds % 60);
  return DateText(value) + buf;
}

// "yyyymmddThhmmssZ" of a local date-time.
std::string UtcText(TDateTime local) {
  const time_t seconds = static_cast<time_t>(LocalToUtcSeconds(local));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return buf;
}

// Dates and times go in as text: libical's typed values stop at the year
// 3000, Plenara's dates at 9999.
void AddLine(icalcomponent* item, const std::string& line) {
  icalproperty* p = icalproperty_new_from_string(line.c_str());
  if (p == nullptr) throw AppError("libical does not take the line \"" + line + "\"");
  icalcomponent_add_property(item, p);
}

// iCalendar's text has no carriage returns: a line break is one LF.
std::string LineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void AddX(icalcomponent* item, std::string_view name, const std::string& value) {
  icalproperty* p = icalproperty_new_x(LineBreaks(value).c_str());
  icalproperty_set_x_name(p, std::string(name).c_str());
  icalcomponent_add_property(item, p);
}

void AddX(icalcomponent* item, std::string_view name, int32_t value) {
  AddX(item, name, std::to_string(value));
}

// The repetition of a recurring task as iCalendar states it ("FREQ=...")
// when it can.
std::optional<std::string> Repetition(const TaskRecord& task) {
  if (task.typedo != Code(TaskType::kRecurring) || !task.Period || !task.Occur) {
    return std::nullopt;
  }
  int32_t period = 0;
  try {
    period = StrToInt(*task.Period);
  } catch (const ConvertError&) {
    return std::nullopt;
  }
  if (*task.Occur < 1 || *task.Occur > 65535) return std::nullopt;
  std::string rule;
  switch (period) {
    case Code(RepeatUnit::kDay):
      rule = "FREQ=DAILY";
      break;
    case Code(RepeatUnit::kWeek):
      rule = "FREQ=WEEKLY";
      break;
    case Code(RepeatUnit::kMonth):
      rule = "FREQ=MONTHLY";
      break;
    default:
      return std::nullopt;
  }
  rule += ";INTERVAL=" + std::to_string(*task.Occur);
  // An end date before the day the task was entered never ends the chain.
  if (task.UntilDate && (!task.Enterdate || DateOf(*task.UntilDate) >= DateOf(*task.Enterdate))) {
    rule += ";UNTIL=" + DateText(*task.UntilDate);
  }
  return rule;
}

void AddTask(icalcomponent* calendar, const TaskRecord& task, const std::string& stamp) {
  icalcomponent* item = icalcomponent_new(ICAL_VTODO_COMPONENT);
  icalcomponent_add_component(calendar, item);

  std::string uid = "plenara-task-" + std::to_string(task.RecordId.value_or(0));
  if (task.Enterdate) uid += "-" + DateText(*task.Enterdate);
  icalcomponent_add_property(item, icalproperty_new_uid(uid.c_str()));
  AddLine(item, "DTSTAMP:" + stamp);
  if (task.Enterdate) AddLine(item, "CREATED:" + UtcText(DateOf(*task.Enterdate)));

  const bool sub = task.issub.value_or(false);
  const std::string name = sub && task.SubTitle ? *task.SubTitle : task.Title.value_or("");
  icalcomponent_add_property(item, icalproperty_new_summary(LineBreaks(name).c_str()));
  if (sub) AddX(item, ics::kXGroup, task.Title.value_or(""));
  if (task.Note && !task.Note->empty()) {
    icalcomponent_add_property(item, icalproperty_new_description(LineBreaks(*task.Note).c_str()));
  }

  const std::optional<std::string> rule = Repetition(task);
  if (task.DoDate) {
    // A repetition counts from its start, which for a task is its due date.
    if (rule) AddLine(item, "DTSTART;VALUE=DATE:" + DateText(*task.DoDate));
    AddLine(item, "DUE;VALUE=DATE:" + DateText(*task.DoDate));
  }
  if (rule) AddLine(item, "RRULE:" + *rule);

  if (task.Priority) {
    if (const auto p = ics::ToIcalPriority(*task.Priority)) {
      icalcomponent_add_property(item, icalproperty_new_priority(*p));
    }
  }
  const int32_t status = task.status.value_or(Code(TaskStatus::kNotStarted));
  icalcomponent_add_property(
      item,
      icalproperty_new_status(status == Code(TaskStatus::kComplete)  ? ICAL_STATUS_COMPLETED
                              : status == Code(TaskStatus::kStarted) ? ICAL_STATUS_INPROCESS
                                                                     : ICAL_STATUS_NEEDSACTION));
  if (status == Code(TaskStatus::kComplete)) {
    icalcomponent_add_property(item, icalproperty_new_percentcomplete(100));
  }
  if (task.CompleteDate) AddLine(item, "COMPLETED:" + UtcText(DateOf(*task.CompleteDate)));

  if (task.Category && !task.Category->empty()) {
    // libical writes a category's commas as separators between categories.
    std::string category = LineBreaks(*task.Category);
    if (category.find(',') != std::string::npos) {
      AddX(item, ics::kXCategory, *task.Category);
      for (char& c : category) {
        if (c == ',') c = ' ';
      }
    }
    icalcomponent_add_property(item, icalproperty_new_categories(category.c_str()));
  }

  if (task.Hyperlink && !task.Hyperlink->empty()) {
    const bool linked = task.HyperLinked.value_or(false);
    if (linked && task.Hyperlink->find("://") != std::string::npos &&
        task.Hyperlink->find_first_of("\r\n") == std::string::npos) {
      icalcomponent_add_property(item, icalproperty_new_url(task.Hyperlink->c_str()));
    } else {
      AddX(item, ics::kXLink, *task.Hyperlink);
    }
  }
  if (task.HyperLinked) AddX(item, ics::kXLinked, *task.HyperLinked ? "TRUE" : "FALSE");

  if (task.typedo) AddX(item, ics::kXType, *task.typedo);
  if (task.StartDate) AddX(item, ics::kXStarted, DateText(*task.StartDate));
  if (task.ListDate) AddX(item, ics::kXListDate, DateText(*task.ListDate));
  if (task.daysbefore) AddX(item, ics::kXDaysBefore, *task.daysbefore);
  if (task.showindailyoption) AddX(item, ics::kXShow, *task.showindailyoption);
  if (task.Occur) AddX(item, ics::kXOccur, *task.Occur);
  if (task.Period) AddX(item, ics::kXPeriod, *task.Period);
  if (task.UntilDate) AddX(item, ics::kXUntil, DateText(*task.UntilDate));
  if (task.Weekends) AddX(item, ics::kXWeekends, *task.Weekends);
  if (task.Shedbase) AddX(item, ics::kXBase, *task.Shedbase);
  if (task.Weekstring) AddX(item, ics::kXWeekday, *task.Weekstring);
  if (task.Monthdates) AddX(item, ics::kXMonthDay, *task.Monthdates);

  if (task.Reminderdate) {
    if (task.typedo == Code(TaskType::kReminder)) {
      icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
      icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
      icalcomponent_add_property(alarm, icalproperty_new_description(LineBreaks(name).c_str()));
      AddLine(alarm, "TRIGGER;VALUE=DATE-TIME:" + UtcText(*task.Reminderdate));
      icalcomponent_add_component(item, alarm);
    }
    AddX(item, ics::kXReminder, LocalDateTimeText(*task.Reminderdate));
  }
}

}  // namespace

std::string TasksToIcs(const std::vector<TaskRecord>& tasks, TDateTime now,
                       std::string_view version) {
  Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
  const std::string prodid = "-//Plenara//Plenara " + std::string(version) + "//EN";
  icalcomponent_add_property(calendar.get(), icalproperty_new_prodid(prodid.c_str()));
  icalcomponent_add_property(calendar.get(), icalproperty_new_calscale("GREGORIAN"));
  const std::string stamp = UtcText(now);
  for (const TaskRecord& task : tasks) AddTask(calendar.get(), task, stamp);
  char* text = icalcomponent_as_ical_string_r(calendar.get());
  std::string out(text);
  std::free(text);
  return out;
}

}  // namespace plenara
