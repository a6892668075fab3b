/*
 * Computes the next due date of a recurring task and writes it either into a new record or into
 * the current one. NextDueDate steps a base date by a count of units and then applies the weekend
 * rule; ScheduleBaseDate picks that base, and ChainEnds decides whether the end date stops the
 * chain. frnt_Complete and MakeComplete read everything they copy before inserting, because the
 * insertion makes the new blank record current; InsertAndPost then fills and posts that record, or
 * cancels it. MovetoNext edits the current record in place under the same post-or-cancel rule.
 */
#include "app/scheduling/recurrence.h"

#include "app/scheduling/add_date.h"
#include "app/store/codes.h"
#include "app/store/decimal.h"
#include "app/store/errors.h"

namespace plenara {

namespace {

// Runs `fill` on a new record of `tasks` and posts it; on any failure the
// insertion is dropped, so nothing half-made stays behind.
template <typename Fill>
void InsertAndPost(TaskTable& tasks, Fill&& fill) {
  // Insert makes the new record current, so every field read or write inside `fill` reaches the
  // new record, not the one its values came from.
  tasks.Insert();
  try {
    fill();
    tasks.Post();
  } catch (...) {
    tasks.Cancel();
    // The original exception is rethrown after the cancel, so callers still see the failure while
    // the table is back out of insert state.
    throw;
  }
}

}  // namespace

TDateTime NextDueDate(TDateTime base, int32_t period, int32_t occur, int32_t weekends) {
  // The check runs before the uint16_t cast below, which would otherwise wrap: 65536 would become
  // 0 and step nothing.
  if (occur < 0 || occur > 65535) {
    throw RangeError("Range check error: the interval count " + std::to_string(occur) +
                     " is outside 0 to 65535");
  }
  TDateTime next = base;
  // When UnitLetter gives no unit for the code, next stays at base; the test with period code 7
  // expects the base date back unchanged.
  if (const auto unit = UnitLetter(period)) {
    next = AddDate(static_cast<uint16_t>(occur), *unit, base);
  }
  // The weekday comes from the stepped date, not the base. Weekly from Sunday 30 May 2004 lands on
  // Sunday 6 June (ISO 7), which the Friday rule moves 2 days back to 4 June.
  const int weekday = IsoDayOfWeek(next);
  if (weekends == Code(WeekendRule::kToFriday)) {
    if (weekday == 6) next -= 1;
    if (weekday == 7) next -= 2;
  } else if (weekends == Code(WeekendRule::kToMonday)) {
    if (weekday == 6) next += 2;
    if (weekday == 7) next += 1;
  }
  return next;
}

TDateTime ScheduleBaseDate(int32_t shedbase, TDateTime view_date, TDateTime due) {
  // Every other code, unknown ones included, counts from the due date.
  return shedbase == Code(ScheduleBase::kComplete) ? view_date : due;
}

// With next on 11 June, an end date of 10 June ends the chain and 11 June does not, since the
// comparison is strict. An end date of 1 June with an entry date of 2 June does not end it either.
bool ChainEnds(TDateTime until, TDateTime enterdate, TDateTime next) {
  // Due dates are stored as days: the time of day a step carried does not
  // count against the end date.
  return until < DateOf(next) && until >= enterdate;
}

void frnt_Complete(TaskTable& tasks, TDateTime view_date, TDateTime today, int32_t ref) {
  const auto field = [&](std::string_view name) -> Field& { return tasks.FieldByName(name); };
  // With Shedbase counting from the due date, the base is the completed record's own DoDate, so 31
  // January 2004 plus one month gives 29 February.
  const TDateTime base =
      ScheduleBaseDate(field("Shedbase").AsInteger(), view_date, field("DoDate").AsDateTime());
  // Period is stored as text. StrToInt reads " 1" as 1 and throws on text that is not a number,
  // before anything is inserted.
  const int32_t period = StrToInt(field("Period").AsString());
  const TDateTime next =
      NextDueDate(base, period, field("Occur").AsInteger(), field("Weekends").AsInteger());
  const TDateTime until = field("UntilDate").AsDateTime();
  // A task without an end date passes on none (never the zero date).
  const bool has_until = !field("UntilDate").IsNull() && until > 0;
  // The step above runs, and can throw, before the end check. When the chain ends, the function
  // returns with nothing inserted and no error.
  if (ChainEnds(until, field("Enterdate").AsDateTime(), next)) return;

  // Every copied value is read here, while the completed record is still current; reads after
  // Insert would see the new blank record.
  const std::string note = field("Note").AsString();
  const std::string title = field("Title").AsString();
  const std::string subtitle = field("SubTitle").AsString();
  const std::string hyperlink = field("Hyperlink").AsString();
  const bool hyperlinked = field("HyperLinked").AsBoolean();
  const int32_t weekstring = field("Weekstring").AsInteger();
  const std::string monthdates = field("Monthdates").AsString();
  const int32_t weekends = field("Weekends").AsInteger();
  const std::string category = field("Category").AsString();
  const int32_t occur = field("Occur").AsInteger();
  const int32_t priority = field("Priority").AsInteger();
  const int32_t typedo = field("typedo").AsInteger();
  const int32_t show_option = field("showindailyoption").AsInteger();
  const int32_t days_before = field("daysbefore").AsInteger();
  const int32_t shedbase = field("Shedbase").AsInteger();
  const bool issub = field("issub").AsBoolean();

  InsertAndPost(tasks, [&] {
    field("Note").SetString(note);
    field("Category").SetString(category);
    field("status").SetInteger(Code(TaskStatus::kNotStarted));
    field("daysbefore").SetInteger(days_before);
    // ListDate is the day the occurrence starts to be listed: a due date of 20 May with daysbefore
    // 3 gives 17 May.
    field("ListDate").SetDateTime(next - days_before);
    field("showindailyoption").SetInteger(show_option);
    field("typedo").SetInteger(typedo);
    field("DoDate").SetDateTime(next);
    field("SortIndex").SetInteger(Code(SortIndex::kLive));
    // RecordId is read after Insert, so Subref points to the new record itself, as the test
    // expecting Subref to equal RecordId shows.
    field("Subref").SetInteger(field("RecordId").AsInteger());
    field("Enterdate").SetDateTime(today);
    field("Priority").SetInteger(priority);
    field("issub").SetBoolean(issub);
    field("SubTitle").SetString(subtitle);
    field("Period").SetString(IntToStr(period));
    field("Occur").SetInteger(occur);
    // Without an end date the field is left unset, so the new record's end date stays null.
    if (has_until) field("UntilDate").SetDateTime(until);
    field("Title").SetString(title);
    field("Shedbase").SetInteger(shedbase);
    field("Monthdates").SetString(monthdates);
    field("Weekstring").SetInteger(weekstring);
    field("Weekends").SetInteger(weekends);
    field("Hyperlink").SetString(hyperlink);
    field("HyperLinked").SetBoolean(hyperlinked);
    // `ref` is the completed record's Subref, passed in by the caller.
    field("Ref").SetInteger(ref);
  });
}

void MakeComplete(TaskTable& tasks, const EditorChoices& editor, TDateTime view_date,
                  TDateTime today) {
  const auto field = [&](std::string_view name) -> Field& { return tasks.FieldByName(name); };
  // The base comes from the editor's due date and schedule choice, not from the posted record's
  // DoDate.
  const TDateTime base = ScheduleBaseDate(editor.schedule_index, view_date, editor.due_date);
  const TDateTime next = NextDueDate(base, editor.unit_index, editor.every, editor.weekend_index);
  // The end check reads the UntilDate and Enterdate of the posted record, still current here; the
  // editor's own end date plays no part in it.
  if (ChainEnds(field("UntilDate").AsDateTime(), field("Enterdate").AsDateTime(), next)) return;

  InsertAndPost(tasks, [&] {
    field("Category").SetString(editor.category);
    field("status").SetInteger(Code(TaskStatus::kNotStarted));
    field("daysbefore").SetInteger(editor.days_before);
    field("ListDate").SetDateTime(next - editor.days_before);
    field("showindailyoption").SetInteger(editor.show_index);
    field("typedo").SetInteger(editor.type_index);
    field("DoDate").SetDateTime(next);
    field("SortIndex").SetInteger(Code(SortIndex::kLive));
    field("Subref").SetInteger(field("RecordId").AsInteger());
    field("Enterdate").SetDateTime(today);
    field("Priority").SetInteger(editor.priority);
    field("issub").SetBoolean(editor.sub_task);
    // A sub-task keeps its own name as SubTitle; otherwise SubTitle repeats the task name.
    field("SubTitle").SetString(editor.sub_task ? editor.sub_task_name : editor.task_name);
    field("Period").SetString(IntToStr(editor.unit_index));
    field("Occur").SetInteger(editor.every);
    // An end date of 0, or one on a day before today, is not stored; an end date of today is
    // stored.
    if (editor.end_date > 0 && DateOf(editor.end_date) >= DateOf(today)) {
      field("UntilDate").SetDateTime(editor.end_date);
    }
    field("Title").SetString(editor.task_name);
    field("Shedbase").SetInteger(editor.schedule_index);
    field("Monthdates").SetString(editor.month_text);
    field("Weekstring").SetInteger(editor.weekday_index);
    field("Weekends").SetInteger(editor.weekend_index);
    field("Note").SetString(editor.note);
    field("HyperLinked").SetBoolean(editor.link);
    // Link text is written only with "Link" on, so otherwise Hyperlink stays null.
    if (editor.link) field("Hyperlink").SetString(editor.link_text);
  });
}

void MovetoNext(TaskTable& tasks, TDateTime view_date) {
  const auto field = [&](std::string_view name) -> Field& { return tasks.FieldByName(name); };
  // The record is edited in place: nothing is inserted and no end date is checked, so a task can
  // move past its end date.
  tasks.Edit();
  try {
    const TDateTime base =
        ScheduleBaseDate(field("Shedbase").AsInteger(), view_date, field("DoDate").AsDateTime());
    const int32_t period = StrToInt(field("Period").AsString());
    const int32_t weekends = field("Weekends").AsInteger();
    const TDateTime next =
        NextDueDate(base, period, field("Occur").AsInteger(), weekends < 0 ? 0 : weekends);
    // daysbefore is read from the same record: due at today+7 with 1 day before, the record is
    // listed from today+6.
    field("ListDate").SetDateTime(next - field("daysbefore").AsInteger());
    field("DoDate").SetDateTime(next);
    tasks.Post();
  } catch (...) {
    // Cancel drops the edit, so after a bad Period or a failed post the record keeps its old
    // dates.
    tasks.Cancel();
    throw;
  }
}

}  // namespace plenara
