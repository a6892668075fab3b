/*
 * Converts between TDateTime and Qt's date types through the store's date decoders and encoders. A
 * value out of range comes back as an invalid QDate or a false answer. The date-time forms build
 * on the date forms and add the millisecond of the day.
 */
#include "app/shell/qt_dates.h"

namespace plenara {

QDate ToQDate(TDateTime value) {
  const YearMonthDay ymd = DecodeDate(value);
  if (ymd.year == 0) return {};
  return QDate(ymd.year, ymd.month, ymd.day);
}

bool FromQDate(const QDate& date, TDateTime& result) {
  return date.isValid() && TryEncodeDate(date.year(), date.month(), date.day(), result);
}

QDateTime ToQDateTime(TDateTime value) {
  const QDate date = ToQDate(value);
  if (!date.isValid()) return {};
  return QDateTime(date, QTime::fromMSecsSinceStartOfDay(MillisecondOfDay(value)));
}

bool FromQDateTime(const QDateTime& date_time, TDateTime& result) {
  TDateTime day = 0;
  if (!date_time.isValid() || !FromQDate(date_time.date(), day)) return false;
  result = CombineDateTime(day, date_time.time().msecsSinceStartOfDay());
  return true;
}

}  // namespace plenara
