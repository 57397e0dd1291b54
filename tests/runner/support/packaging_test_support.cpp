#include "packaging_test_support.h"

#include <wincrypt.h>

#include <zolmen/unique_crypt.h>
#include <zolmen/unique_handle.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "window_test_support.h"

namespace zolmen::test_support {
namespace {

// Set by AppInstallerLog's constructor and removed by its destructor; a started handler finds the
// log path through it.
constexpr wchar_t kLogVariable[] = L"ZOLMEN_TEST_APPINSTALLER_LOG";

// Loads the DLL from the test program's folder, and the altered search path makes its own
// dependencies resolve from that folder too. Returns false when the DLL, its export or the call
// fails.
bool CallRegisterServer(const wchar_t* dll) {
  const std::wstring path = BinFolder() + L"\\" + dll;
  unique_module module(::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!module) return false;
  using RegisterServer = HRESULT(STDAPICALLTYPE*)();
  const auto reg =
      reinterpret_cast<RegisterServer>(reinterpret_cast<void*>(::GetProcAddress(module.get(), "DllRegisterServer")));
  return reg != nullptr && SUCCEEDED(reg());
}

// Creates the key when it is missing; a null name writes the key's default value.
bool SetText(HKEY root, const std::wstring& key_path, const wchar_t* name, const std::wstring& value) {
  unique_hkey key;
  if (::RegCreateKeyExW(root, key_path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  // The size counts the terminating zero: "URL:ms-appinstaller" (19 units) is stored as 40 bytes,
  // and an empty value as 2.
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return ::RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes) ==
         ERROR_SUCCESS;
}

}  // namespace

std::wstring FixturePath(const std::wstring& relative) { return BinFolder() + L"\\fixtures\\" + relative; }

bool RegisterPackagingStandIns() {
  return CallRegisterServer(L"appx_reader_standin.dll") && CallRegisterServer(L"appx_sip_standin.dll");
}

bool TrustTestRoot() {
  std::ifstream file(std::filesystem::path(FixturePath(L"pki\\root_ca.der")), std::ios::binary);
  const std::vector<char> der((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A missing or empty file reads as no bytes and fails here.
  if (der.empty()) return false;
  unique_cert_store root(::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root"));
  // CERT_STORE_ADD_USE_EXISTING makes a second call succeed without adding a copy.
  return root &&
         ::CertAddEncodedCertificateToStore(root.get(), X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                            static_cast<DWORD>(der.size()), CERT_STORE_ADD_USE_EXISTING, nullptr);
}

bool RegisterAppInstallerHandler() {
  const std::wstring key = L"Software\\Classes\\ms-appinstaller";
  // The quotes keep a folder with spaces as one argument, and %1 receives the whole URI.
  const std::wstring command = L"\"" + BinFolder() + L"\\appinstaller_standin.exe\" \"%1\"";
  return SetText(HKEY_LOCAL_MACHINE, key, nullptr, L"URL:ms-appinstaller") &&
         SetText(HKEY_LOCAL_MACHINE, key, L"URL Protocol", L"") &&
         SetText(HKEY_LOCAL_MACHINE, key + L"\\shell\\open\\command", nullptr, command);
}

AppInstallerLog::AppInstallerLog() {
  wchar_t folder[MAX_PATH];
  wchar_t file[MAX_PATH];
  const DWORD length = ::GetTempPathW(MAX_PATH, folder);
  // On any failure path_ stays empty and ready() is false. A unique value of 0 makes
  // GetTempFileNameW create the empty file itself.
  if (length == 0 || length >= MAX_PATH || ::GetTempFileNameW(folder, L"zai", 0, file) == 0) return;
  path_ = file;
  // Without the variable a started handler could not find the file, so the log counts as not
  // ready.
  if (!::SetEnvironmentVariableW(kLogVariable, path_.c_str())) path_.clear();
}

AppInstallerLog::~AppInstallerLog() {
  if (path_.empty()) return;
  ::SetEnvironmentVariableW(kLogVariable, nullptr);
  ::DeleteFileW(path_.c_str());
}

std::vector<std::string> AppInstallerLog::Uris() const {
  std::vector<std::string> uris;
  // A file that is not yet written or cannot be read yields no lines, so callers poll until a URI
  // appears.
  std::ifstream file(std::filesystem::path(path_), std::ios::binary);
  std::string line;
  while (std::getline(file, line)) uris.push_back(line);
  return uris;
}

}  // namespace zolmen::test_support
