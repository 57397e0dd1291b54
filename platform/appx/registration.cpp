/*
 * Writes and removes the registry entries that make this DLL a COM in-process server for a class
 * under HKEY_LOCAL_MACHINE\Software\Classes\CLSID. Registration finds the DLL's own path and then
 * writes three values: the class key's default value holds the description, and the InprocServer32
 * subkey holds the path and ThreadingModel "Both".
 */
#include "registration.h"

#include <zolmen/unique_handle.h>

namespace zolmen::appx_standin {
namespace {

HRESULT SetText(HKEY key, const wchar_t* name, const std::wstring& value) {
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  // The byte count includes the terminating NUL, as REG_SZ needs; "Both" is 5 wchar_t, so 10
  // bytes.
  return HRESULT_FROM_WIN32(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes));
}

}  // namespace

std::wstring ThisModulePath() {
  HMODULE module = nullptr;
  // The address of this function locates the module that contains it. UNCHANGED_REFCOUNT means no
  // reference is taken, so the handle needs no FreeLibrary.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ThisModulePath), &module)) {
    return std::wstring();
  }
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    // GetModuleFileNameW returns the buffer size when it truncates, so only a shorter length is a
    // complete path; otherwise the buffer doubles, 260 then 520 and so on.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

HRESULT RegisterInprocServer(const wchar_t* clsid, const wchar_t* description) {
  const std::wstring module = ThisModulePath();
  // ThisModulePath returns empty on failure without preserving the error itself, so GetLastError
  // here reports the last failing call.
  if (module.empty()) return HRESULT_FROM_WIN32(GetLastError());
  const std::wstring class_key = std::wstring(L"Software\\Classes\\CLSID\\") + clsid;
  unique_hkey key;
  LSTATUS status =
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, class_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  if (const HRESULT result = SetText(key.get(), nullptr, description); FAILED(result)) return result;
  unique_hkey server;
  status = RegCreateKeyExW(key.get(), L"InprocServer32", 0, nullptr, 0, KEY_SET_VALUE, nullptr, server.put(), nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  if (const HRESULT result = SetText(server.get(), nullptr, module); FAILED(result)) return result;
  return SetText(server.get(), L"ThreadingModel", L"Both");
}

HRESULT UnregisterInprocServer(const wchar_t* clsid) {
  const std::wstring class_key = std::wstring(L"Software\\Classes\\CLSID\\") + clsid;
  const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, class_key.c_str());
  // A class key that is already absent counts as success, so unregistering twice does not fail.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}

}  // namespace zolmen::appx_standin
