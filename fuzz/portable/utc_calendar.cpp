// The file-time round trip for the native fuzz build: the proleptic
// Gregorian calendar the system uses, over the years a file time covers
// (1601 to 30827). Like the system it refuses a field out of range or a day
// the month does not have.
#include "utc_calendar.h"

namespace zolmen::windows_updater {
namespace {

// File times count 100-nanosecond ticks, which makes 10000 ticks to a millisecond.
constexpr std::int64_t kTicksPerMillisecond = 10000;
// Adding this turns the 1970-based day numbers of DaysFromCivil into days since 1601-01-01.
constexpr std::int64_t kDaysFrom1601To1970 = 134774;

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(std::int64_t year, int month) {
  // The table is indexed by month - 1, so month must be 1 to 12.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a civil date, and back (Hinnant's algorithms).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day at the end of the year. January and February
  // therefore belong to the previous year.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& year, unsigned& month, unsigned& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
}

}  // namespace

bool ConvertThroughFileTime(const UtcCalendarTime& time, std::uint64_t& file_time, UtcCalendarTime& back) noexcept {
  // The checks run left to right, so DaysInMonth is reached only once month is known to be 1 to
  // 12.
  if (time.year < 1601 || time.year > 30827 || time.month < 1 || time.month > 12 || time.day < 1 ||
      time.day > DaysInMonth(time.year, time.month) || time.hour > 23 || time.minute > 59 || time.second > 59 ||
      time.milliseconds > 999) {
    return false;
  }
  // For 1601-01-01 DaysFromCivil gives -134774, so days is 0 and the file time is 0.
  const std::int64_t days = DaysFromCivil(time.year, time.month, time.day) + kDaysFrom1601To1970;
  const std::int64_t milliseconds =
      ((days * 24 + time.hour) * 60 + time.minute) * 60000 + time.second * 1000 + time.milliseconds;
  // The last millisecond of 30827 comes to about 9.2231e18 ticks, just under the int64 maximum, so
  // the product stays in range.
  file_time = static_cast<std::uint64_t>(milliseconds * kTicksPerMillisecond);

  // back is rebuilt only from milliseconds, never from the input fields, so comparing it with time
  // checks the conversion in both directions.
  std::int64_t rest = milliseconds;
  // milliseconds is never negative after the range check, so plain division and remainder split it
  // into whole days and the time of day.
  const std::int64_t day_count = rest / 86400000;
  rest %= 86400000;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(day_count - kDaysFrom1601To1970, year, month, day);
  back.year = static_cast<std::uint16_t>(year);
  back.month = static_cast<std::uint16_t>(month);
  back.day = static_cast<std::uint16_t>(day);
  back.hour = static_cast<std::uint16_t>(rest / 3600000);
  back.minute = static_cast<std::uint16_t>(rest / 60000 % 60);
  back.second = static_cast<std::uint16_t>(rest / 1000 % 60);
  back.milliseconds = static_cast<std::uint16_t>(rest % 1000);
  return true;
}

}  // namespace zolmen::windows_updater
