// The rule for a package's URL: accepted exactly when an independent
// statement of it accepts, and then the path is the URL after the host.
// The input is split at its first zero byte into host and URL (ASCII bytes
// and a few non-ASCII units taken as they are).
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "updater/engine/package_url.h"

using namespace zolmen::windows_updater::engine;

namespace {

bool Unreserved(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.' ||
         c == L'_' || c == L'~';
}

bool Hex(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }

// Segments of unreserved characters and %XX escapes, none empty, none "."
// or "..", separated by single slashes after a leading one.
bool Oracle(const std::wstring& url, const std::wstring& host) {
  const std::wstring scheme = L"https://";
  if (host.empty() || url.compare(0, scheme.size(), scheme) != 0) return false;
  if (url.compare(scheme.size(), host.size(), host) != 0) return false;
  const std::wstring path = url.substr(scheme.size() + host.size());
  if (path.empty() || path.size() > 2048 || path[0] != L'/') return false;
  std::wstring segment;
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == L'/') {
      if (segment.empty() || segment == L"." || segment == L"..") return false;
      segment.clear();
      continue;
    }
    const wchar_t c = path[i];
    if (c == L'%') {
      if (i + 2 >= path.size() || !Hex(path[i + 1]) || !Hex(path[i + 2])) return false;
      segment += path.substr(i, 3);
      i += 2;
    } else if (Unreserved(c)) {
      segment += c;
    } else {
      return false;
    }
  }
  return true;
}

std::wstring Widen(const std::uint8_t* data, std::size_t size) {
  std::wstring text;
  for (std::size_t i = 0; i < size; ++i)
    text.push_back(data[i] >= 0xF0 ? static_cast<wchar_t>(0x100 + data[i]) : data[i]);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t split = 0;
  while (split < size && data[split] != 0) ++split;
  const std::wstring host = Widen(data, split);
  const std::wstring url = split < size ? Widen(data + split + 1, size - split - 1) : std::wstring();
  std::wstring path = L"stale";
  const bool accepted = PackagePathOnOrigin(url, host, path);
  FUZZ_CHECK(accepted == Oracle(url, host));
  if (accepted) {
    FUZZ_CHECK(url == L"https://" + host + path);
  } else {
    FUZZ_CHECK(path.empty());
  }
  return 0;
}
