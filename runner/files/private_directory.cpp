/*
 * Prepares per-store folders under a shared vendor folder in local application data. VendorFolder
 * yields the path, CurrentUserPrivateDescriptor the SDDL text, and PreparePrivateDirectory creates
 * the folder with that descriptor and checks what stands there.
 */
#include "files/private_directory.h"

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>
#include <zolmen/unique_handle.h>

#include <new>
#include <vector>

namespace zolmen::files {
namespace {

constexpr std::size_t kMaxDirectoryLength = 1024;

// A reparse point is refused, so a junction or symbolic link in the folder's place is not accepted
// as the folder.
bool IsPlainDirectory(DWORD attributes) noexcept {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

bool PreparePrivateDirectory(const std::wstring& path, const wchar_t* security_descriptor) noexcept {
  if (path.empty() || path.size() > kMaxDirectoryLength || security_descriptor == nullptr) return false;
  // Any path holding "..", even inside a name such as "a..b", is refused.
  if (path.find(L"..") != std::wstring::npos) return false;

  unique_local descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          security_descriptor, SDDL_REVISION_1, reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.put()), nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
  // For a folder that already exists the descriptor is not applied; it keeps its current access
  // list and only the attribute check below decides.
  if (!::CreateDirectoryW(path.c_str(), &security) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
  return IsPlainDirectory(::GetFileAttributesW(path.c_str()));
}

std::wstring CurrentUserPrivateDescriptor() noexcept {
  try {
    unique_kernel_handle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<std::uint8_t> buffer(size);
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    unique_local sid_text;
    if (!::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid,
                                  reinterpret_cast<LPWSTR*>(sid_text.put()))) {
      return {};
    }
    // OICI: files and folders made inside inherit the same two entries.
    return std::wstring(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;") + static_cast<const wchar_t*>(sid_text.get()) + L")";
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::wstring VendorFolder(const wchar_t* name) noexcept {
  try {
    unique_cotaskmem_string local;
    if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, local.put()))) return {};
    // The vendor folder is made with default security, inheriting from local application data.
    const std::wstring vendor = std::wstring(local.get()) + L"\\ZOLMEN";
    if (!::CreateDirectoryW(vendor.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return {};
    return vendor + L"\\" + name;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace zolmen::files
