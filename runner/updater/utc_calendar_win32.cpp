/*
 * Fills a SYSTEMTIME from the calendar fields, asks Windows for the matching file time, then
 * converts that file time back so the caller can compare the round trip with its input. If either
 * conversion is refused the function returns false and leaves both outputs as they were.
 */
#include "utc_calendar.h"

#include <windows.h>

namespace zolmen::windows_updater {

bool ConvertThroughFileTime(const UtcCalendarTime& time, std::uint64_t& file_time, UtcCalendarTime& back) noexcept {
  SYSTEMTIME system{};
  system.wYear = time.year;
  system.wMonth = time.month;
  system.wDay = time.day;
  system.wHour = time.hour;
  system.wMinute = time.minute;
  system.wSecond = time.second;
  system.wMilliseconds = time.milliseconds;
  FILETIME converted{};
  if (!::SystemTimeToFileTime(&system, &converted)) return false;
  SYSTEMTIME returned{};
  if (!::FileTimeToSystemTime(&converted, &returned)) return false;
  // FILETIME holds two 32-bit halves; the high half goes in the top 32 bits.
  file_time = (static_cast<std::uint64_t>(converted.dwHighDateTime) << 32) | converted.dwLowDateTime;
  back.year = returned.wYear;
  back.month = returned.wMonth;
  back.day = returned.wDay;
  back.hour = returned.wHour;
  back.minute = returned.wMinute;
  back.second = returned.wSecond;
  back.milliseconds = returned.wMilliseconds;
  return true;
}

}  // namespace zolmen::windows_updater
