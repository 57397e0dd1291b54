// Text conversion for the native fuzz build. wchar_t is 32 bits here, so
// each element holds one UTF-16 code unit, as on Windows; invalid input is
// refused exactly where the system's strict conversions refuse it.
#include "utf8.h"

#include <cstdint>

namespace zolmen {
namespace {

bool IsSurrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Appends text as UTF-8; false at the first unit the strict conversion
// refuses (a unit past 16 bits, an unpaired surrogate).
bool AppendUtf8(std::wstring_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = static_cast<std::uint32_t>(text[i]);
    if (c > 0xFFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      const std::uint32_t low = i + 1 < text.size() ? static_cast<std::uint32_t>(text[i + 1]) : 0;
      if (low < 0xDC00 || low > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (IsSurrogate(c)) {
      return false;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

// Appends text as UTF-16 units; false at the first byte sequence the strict
// conversion refuses (a bad lead or continuation byte, a truncated, overlong
// or out-of-range sequence, an encoded surrogate).
bool AppendUtf16(std::string_view text, std::wstring& out) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t extra = 0;
    std::uint32_t c = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || IsSurrogate(c)) return false;
    if (c >= 0x10000) {
      out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
    i += extra + 1;
  }
  return true;
}

// The contract of both conversions: all or nothing, and out of memory is
// one more failure.
template <typename Out, typename Convert>
bool ConvertWhole(Out& out, Convert&& convert) noexcept {
  out.clear();
  bool converted = false;
  try {
    converted = convert();
  } catch (...) {
  }
  if (!converted) out.clear();
  return converted;
}

}  // namespace

std::string Utf16ToUtf8(const wchar_t* text) noexcept {
  if (text == nullptr) return {};
  std::size_t length = 0;
  while (length < kMaxConvertedLength && text[length] != 0) ++length;
  std::string utf8;
  (void)Utf16ToUtf8(std::wstring_view(text, length), utf8);
  return utf8;
}

bool Utf16ToUtf8(std::wstring_view text, std::string& out) noexcept {
  return ConvertWhole(out, [&] { return AppendUtf8(text, out); });
}

bool Utf8ToUtf16(std::string_view text, std::wstring& out) noexcept {
  return ConvertWhole(out, [&] { return AppendUtf16(text, out); });
}

}  // namespace zolmen
