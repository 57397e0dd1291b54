#pragma once
// A UTC calendar time and its conversion to a Windows file time through the
// operating system, checked by converting back. Declared without Windows
// headers so the timestamp parser that uses it stays a plain function.
#include <cstdint>

namespace zolmen::windows_updater {

struct UtcCalendarTime {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;
};

inline bool operator==(const UtcCalendarTime& a, const UtcCalendarTime& b) noexcept {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second && a.milliseconds == b.milliseconds;
}

// Converts time to a file time (100-nanosecond units since 1601-01-01) and
// the file time back to a calendar time. False when the system refuses
// either conversion. The caller compares back with time: the system may
// accept an impossible date by moving it to a real one.
[[nodiscard]] bool ConvertThroughFileTime(const UtcCalendarTime& time, std::uint64_t& file_time,
                                          UtcCalendarTime& back) noexcept;

}  // namespace zolmen::windows_updater
