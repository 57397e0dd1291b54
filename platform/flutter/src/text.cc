/*
 * Provides UTF-8/UTF-16 conversion, paths derived from the running executable, byte quoting for
 * the transcript, and environment lookup, all built on Win32 calls. The conversions and the
 * environment lookup share a two-call pattern: ask for the needed size, allocate, then fill and
 * check the returned count.
 */
#include "text.h"

#include <windows.h>

#include <vector>

namespace standin {

std::string ToUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // With WC_ERR_INVALID_CHARS, an unpaired surrogate makes the size query fail. The result is then
  // an empty string rather than text with replacement characters.
  const int size =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string result(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, &result[0], size, nullptr, nullptr) !=
      size) {
    return {};
  }
  return result;
}

std::wstring ToWide(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // With MB_ERR_INVALID_CHARS, invalid UTF-8 likewise yields an empty string.
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring result(static_cast<size_t>(size), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, &result[0], size) != size) return {};
  return result;
}

namespace {
std::wstring ExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // GetModuleFileNameW returns the full buffer length when the path was cut off. A length below
    // the buffer size therefore means the whole path fit; otherwise the buffer doubles and the
    // call repeats.
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}
}  // namespace

std::wstring ExecutableFolder() {
  const std::wstring path = ExecutablePath();
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring ExecutableBaseName() {
  std::wstring path = ExecutablePath();
  const size_t slash = path.find_last_of(L"\\/");
  if (slash != std::wstring::npos) path = path.substr(slash + 1);
  // Only the last dot is removed: "C:\apps\my.tool.exe" gives "my.tool", and a name with no dot is
  // kept whole.
  const size_t dot = path.find_last_of(L'.');
  if (dot != std::wstring::npos) path.resize(dot);
  return path;
}

std::wstring ResolveAgainstExecutable(const std::wstring& path) {
  // A drive letter (':' at the second position) or a leading slash or backslash counts as
  // absolute. Anything else is joined to the executable folder, e.g. "data\x.bin" becomes that
  // folder plus "\data\x.bin".
  const bool absolute =
      (path.size() >= 2 && path[1] == L':') || (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
  if (absolute) return path;
  return ExecutableFolder() + L"\\" + path;
}

std::string QuoteBytes(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : bytes) {
    // Bytes are read as unsigned, so values above 0x7f fall into the \x branch; bytes 'a', 0x01,
    // 0xff quote as "a\x01\xff".
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte >= 0x20 && byte < 0x7f) {
          out += c;
        } else {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 15];
        }
    }
  }
  out += '"';
  return out;
}

std::wstring EnvironmentValue(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  // The first call reports the size including the terminator, or 0 when the variable is unset. The
  // second reports the length without it. A length not below size means the value grew between the
  // calls, and it is then treated as unset.
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, &value[0], size);
  if (length == 0 || length >= size) return {};
  value.resize(length);
  return value;
}

}  // namespace standin
