// An authorization's expiry text. Mode 0 parses the input as it is: an
// accepted text has the exact shape, names a real UTC time from 1970 on,
// and written again with ".000Z" parses to the same seconds with the same
// date and time. Mode 1 writes a timestamp from input fields, some out of
// range, and the parse must give the seconds counted here day by day, or
// nothing exactly when the date or time is not real or lies before 1970.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "update_record_builders.h"

using zolmen::fuzz::InputReader;
using zolmen::windows_updater::ParseExpiresAt;

namespace {

bool IsLeap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Seconds since 1970 by counting whole years and months.
std::uint64_t Seconds(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second) {
  std::uint64_t days = 0;
  for (unsigned y = 1970; y < year; ++y) days += IsLeap(y) ? 366 : 365;
  for (unsigned m = 1; m < month; ++m) days += DaysInMonth(year, m);
  days += day - 1;
  return ((days * 24 + hour) * 60 + minute) * 60 + second;
}

std::string Format(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second,
                   const char* fraction) {
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%sZ", year, month, day, hour, minute, second,
                fraction);
  return text;
}

// The calendar time of some seconds since 1970, found year by year.
std::string FormatSeconds(std::uint64_t seconds) {
  std::uint64_t days = seconds / 86400;
  const std::uint64_t in_day = seconds % 86400;
  unsigned year = 1970;
  while (days >= (IsLeap(year) ? 366u : 365u)) days -= IsLeap(year++) ? 366 : 365;
  unsigned month = 1;
  while (days >= DaysInMonth(year, month)) days -= DaysInMonth(year, month++);
  return Format(year, month, static_cast<unsigned>(days) + 1, static_cast<unsigned>(in_day / 3600),
                static_cast<unsigned>(in_day / 60 % 60), static_cast<unsigned>(in_day % 60), "000");
}

bool HasShape(std::string_view text) {
  if (text.size() != 24 && text.size() != 27) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 4 || i == 7) {
      if (c != '-') return false;
    } else if (i == 10) {
      if (c != 'T') return false;
    } else if (i == 13 || i == 16) {
      if (c != ':') return false;
    } else if (i == 19) {
      if (c != '.') return false;
    } else if (i == text.size() - 1) {
      if (c != 'Z') return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

void ParseAsIs(std::string_view text) {
  const std::optional<std::uint64_t> seconds = ParseExpiresAt(text);
  if (!seconds) return;
  FUZZ_CHECK(HasShape(text));
  FUZZ_CHECK(*seconds <= 253402300799u);  // at most 9999-12-31T23:59:59Z
  const std::string again = FormatSeconds(*seconds);
  FUZZ_CHECK(again.compare(0, 19, text.substr(0, 19)) == 0);
  FUZZ_CHECK(ParseExpiresAt(again) == seconds);
}

void BuildFromFields(InputReader& input) {
  const unsigned year = input.Integer<std::uint16_t>() % 10000;
  const unsigned month = input.Byte() % 14;
  const unsigned day = input.Byte() % 33;
  const unsigned hour = input.Byte() % 26;
  const unsigned minute = input.Byte() % 62;
  const unsigned second = input.Byte() % 62;
  const bool long_form = input.Bool();
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, long_form ? "%06u" : "%03u",
                input.Integer<std::uint32_t>() % (long_form ? 1000000u : 1000u));
  const std::string text = Format(year, month, day, hour, minute, second, fraction);
  FUZZ_CHECK(HasShape(text));

  const bool real = year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month) &&
                    hour < 24 && minute < 60 && second < 60;
  const std::optional<std::uint64_t> seconds = ParseExpiresAt(text);
  FUZZ_CHECK(seconds.has_value() == real);
  if (real) FUZZ_CHECK(*seconds == Seconds(year, month, day, hour, minute, second));
  ParseAsIs(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader input(data, size);
  if ((input.Byte() & 1) == 0) {
    const std::vector<std::uint8_t> rest = input.Rest();
    ParseAsIs(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
  } else {
    BuildFromFields(input);
  }
  return 0;
}
