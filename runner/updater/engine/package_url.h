#pragma once
// The rule for a package's URL in a release record: "https://", exactly the
// configured origin host, and a path of plain characters. No user info, no
// port, no query, no fragment, no dot segments: the engine only ever asks
// its own origin for a path it can read as written.
#include <string>
#include <string_view>

namespace zolmen::windows_updater::engine {

// True when `url` follows the rule for `host`; `path` is then the URL's path
// (beginning with "/"), otherwise empty.
[[nodiscard]] bool PackagePathOnOrigin(std::wstring_view url, std::wstring_view host, std::wstring& path);

}  // namespace zolmen::windows_updater::engine
