// UTF-16 to UTF-8 conversion of command-line arguments.
#include <gtest/gtest.h>

#include <string>

#include "utf8.h"

namespace zolmen {
namespace {

// The input is UTF-16 and the expected value is UTF-8 bytes. Each invalid case expects the empty
// string, the same result an empty input gives.
TEST(Utf16ToUtf8, ConvertsValidTextAndRefusesInvalidText) {
  struct Case {
    const char* name;
    std::wstring input;
    std::string expected;
  };
  // Unpaired surrogates on their own, combined below to build the invalid inputs.
  const std::wstring lone_high(1, static_cast<wchar_t>(0xD800));
  const std::wstring lone_low(1, static_cast<wchar_t>(0xDC00));
  const Case cases[] = {
      {"empty", L"", ""},
      {"ascii", L"--flag=1", "--flag=1"},
      {"cyrillic", L"\x0436", "\xD0\xB6"},
      {"surrogate pair", L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"lone high surrogate", L"a" + lone_high + L"b", ""},
      {"lone low surrogate", lone_low, ""},
      {"reversed pair", lone_low + lone_high, ""},
  };
  // c_str() ends the input at its first null unit, and none of the cases holds one.
  for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.input.c_str()), c.expected) << c.name;
  // A null pointer gives the same result as an empty argument.
  EXPECT_EQ(Utf16ToUtf8(nullptr), "");
}

// Longer input is cut to exactly kMaxConvertedLength bytes rather than refused, whether it runs
// over by 100 units or by one.
TEST(Utf16ToUtf8, ConvertsAtMostTheLongestArgument) {
  const std::wstring longer(kMaxConvertedLength + 100, L'x');
  EXPECT_EQ(Utf16ToUtf8(longer.c_str()), std::string(kMaxConvertedLength, 'x'));
  const std::wstring exact(kMaxConvertedLength, L'y');
  EXPECT_EQ(Utf16ToUtf8(exact.c_str()), std::string(kMaxConvertedLength, 'y'));
  // One unit over the cap: only the last unit is dropped.
  const std::wstring one_over(kMaxConvertedLength + 1, L'z');
  EXPECT_EQ(Utf16ToUtf8(one_over.c_str()), std::string(kMaxConvertedLength, 'z'));
}

}  // namespace
}  // namespace zolmen
