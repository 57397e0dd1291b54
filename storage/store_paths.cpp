// The library's root directory and the fixed names of one store below it.
#include <shlobj.h>

#include "path_rules.h"
#include "record_types.h"
#include "storage_error.h"
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {
namespace {

// The 64-character identifier is appended, giving each store its own key name.
constexpr wchar_t kKeyPrefix[] = L"ZOLMEN.RizuduRovo.Platform.v2.";
constexpr wchar_t kMutexPrefix[] = L"Local\\ZOLMEN.RizuduRovo.Platform.v2.";

// A drive letter with a colon and separator, or a root name such as a share,
// followed by a root separator.
bool is_rooted_absolute(const std::filesystem::path& path) { return root_prefix_length(path.native()) != 0; }

std::wstring widen(const std::string& ascii) {
  std::wstring wide;
  wide.reserve(ascii.size());
  // Zero-extends each byte; the identifier is validated as hex before this is called, so every
  // character is ASCII.
  for (char c : ascii) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return wide;
}

}  // namespace

bool is_valid_store_id(const std::string& store_id) noexcept {
  return is_store_id_text(reinterpret_cast<const std::uint8_t*>(store_id.data()), store_id.size());
}

std::filesystem::path determine_root() {
  PWSTR raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
  // Owned at once, so the buffer is freed with CoTaskMemFree on the failure path too.
  unique_cotaskmem_string folder(raw);
  if (FAILED(hr) || !folder) fail(ErrorKind::io_failure);

  const std::filesystem::path local_app_data(folder.get());
  if (!is_rooted_absolute(local_app_data)) fail(ErrorKind::io_failure);
  // lexically_normal collapses "." and ".." components and duplicate separators, so equal roots
  // compare equal.
  return (local_app_data / L"ZOLMEN" / L"RizuduRovoPlatform" / L"v3").lexically_normal();
}

StorePaths derive_paths(const std::filesystem::path& root, const std::string& store_id) {
  // Both are checked before any path is built, so a relative root or a malformed identifier never
  // yields a StorePaths.
  if (!is_rooted_absolute(root) || !is_valid_store_id(store_id)) fail(ErrorKind::invalid_argument);

  const std::wstring id = widen(store_id);
  StorePaths paths;
  paths.root = root;
  paths.store_dir = root / id;
  paths.state_file = paths.store_dir / L"sealed-state.v3";
  // Each pending file sits beside its target in the same directory, with a leading dot.
  paths.state_pending = paths.store_dir / L".sealed-state.v3.pending";
  paths.wipe_marker = paths.store_dir / L"wiped.v3";
  paths.wipe_pending = paths.store_dir / L".wiped.v3.pending";
  paths.fence_file = paths.store_dir / L".fence.v3";
  paths.state_dir = paths.store_dir / L"state";
  paths.cache_dir = paths.store_dir / L"cache";
  paths.key_name = kKeyPrefix + id;
  paths.mutex_name = kMutexPrefix + id;
  paths.store_id = store_id;
  return paths;
}

}  // namespace zolmen::matrix_rust_platform
