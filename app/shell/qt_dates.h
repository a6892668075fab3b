// The program's TDateTime and Qt's dates: the pickers of the windows show
// and give Qt's types; everything behind them keeps TDateTime.
#pragma once

#include <QDate>
#include <QDateTime>

#include "app/store/date_time.h"

namespace plenara {

// The calendar date of a value; an invalid QDate outside the years
// 1 ... 9999.
QDate ToQDate(TDateTime value);
// Midnight of `date`; false for an invalid date or one outside 1 ... 9999.
bool FromQDate(const QDate& date, TDateTime& result);

// The value as a local date and time, to the millisecond.
QDateTime ToQDateTime(TDateTime value);
// False for an invalid date-time or one outside the years 1 ... 9999.
bool FromQDateTime(const QDateTime& date_time, TDateTime& result);

}  // namespace plenara
