#include "updater/engine/package_url.h"

namespace zolmen::windows_updater::engine {
namespace {

constexpr std::wstring_view kScheme = L"https://";
constexpr std::size_t kMaxPathUnits = 2048;

bool IsHexDigit(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }

// Unreserved characters of a URL; "%" only as the start of an escape.
bool IsPathUnit(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.' ||
         c == L'_' || c == L'~' || c == L'/';
}

bool IsDotSegment(std::wstring_view segment) { return segment == L"." || segment == L".."; }

bool IsPlainPath(std::wstring_view path) {
  if (path.empty() || path.size() > kMaxPathUnits || path.front() != L'/') return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const wchar_t c = path[i];
    if (c == L'%') {
      if (i + 2 >= path.size() || !IsHexDigit(path[i + 1]) || !IsHexDigit(path[i + 2])) return false;
      i += 2;
    } else if (!IsPathUnit(c)) {
      return false;
    }
  }
  // No empty segment ("//") and no dot segment: the path names one object
  // as written, whatever a server or the client would normalise.
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t end = path.find(L'/', start);
    const std::wstring_view segment = path.substr(start, (end == std::wstring_view::npos ? path.size() : end) - start);
    if (IsDotSegment(segment)) return false;
    if (segment.empty() && end != std::wstring_view::npos) return false;
    if (end == std::wstring_view::npos) break;
    start = end + 1;
  }
  return path.back() != L'/';
}

}  // namespace

bool PackagePathOnOrigin(std::wstring_view url, std::wstring_view host, std::wstring& path) {
  path.clear();
  if (host.empty() || url.substr(0, kScheme.size()) != kScheme) return false;
  const std::wstring_view rest = url.substr(kScheme.size());
  // The authority is exactly the host: a port, user info or anything else
  // after it is not.
  if (rest.substr(0, host.size()) != host) return false;
  const std::wstring_view after_host = rest.substr(host.size());
  if (!IsPlainPath(after_host)) return false;
  path.assign(after_host.begin(), after_host.end());
  return true;
}

}  // namespace zolmen::windows_updater::engine
