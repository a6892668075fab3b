// The program's sense of the current date and time.
//
// Everything that stamps a record with today's date, compares against the
// current time or sets the view date to today asks a Clock, so that tests
// can give it any day they need.
#pragma once

#include "app/store/date_time.h"

namespace plenara {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current local date and time.
  virtual TDateTime Now() const = 0;
  // Midnight of the current local day.
  TDateTime Today() const { return DateOf(Now()); }
};

// The system's clock in the local time zone.
class SystemClock : public Clock {
 public:
  TDateTime Now() const override;
};

// A clock that stands where it is put.
class FixedClock : public Clock {
 public:
  explicit FixedClock(TDateTime now) : now_(now) {}
  TDateTime Now() const override { return now_; }
  void Set(TDateTime now) { now_ = now; }

 private:
  TDateTime now_;
};

}  // namespace plenara
