/*
 * Helpers for the Windows CNG key-storage tests: random per-run key names, creation of persisted
 * RSA keys, DWORD property reads, OAEP-SHA-256 encryption and decryption, hex text, and re-running
 * the test executable as a child. Key creation follows the provider's fixed order: create, set the
 * properties, then finalize. The OAEP helpers follow its two-call protocol of a size query and
 * then the real call. Hex text and run_self let a parent pass key names and bytes to a child on
 * the command line and read back only its exit code.
 */
#include "key_test_support.h"

#include <bcrypt.h>

namespace ncrypt_test {

std::wstring unique_key_name(const wchar_t* purpose) {
  // Eight random bytes give 16 hex digits, so names from separate runs and tests are unlikely to
  // meet in the persistent store.
  std::vector<std::uint8_t> random(8);
  BCryptGenRandom(nullptr, random.data(), static_cast<ULONG>(random.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  return std::wstring(L"ZOLMEN.StandinTest.") + purpose + L"." + to_hex(random);
}

// Properties can only be set between creation and finalization. Each step returns its failure at
// once and leaves the unfinalized key in key, whose Handle frees it later.
SECURITY_STATUS create_rsa_key(NCRYPT_PROV_HANDLE provider, const std::wstring& name, DWORD bits, DWORD export_policy,
                               Handle& key, DWORD create_flags) {
  SECURITY_STATUS s =
      NCryptCreatePersistedKey(provider, key.out(), NCRYPT_RSA_ALGORITHM, name.c_str(), 0, create_flags);
  if (s != ERROR_SUCCESS) return s;
  s = NCryptSetProperty(key.get(), NCRYPT_LENGTH_PROPERTY, reinterpret_cast<PBYTE>(&bits), sizeof(bits), 0);
  if (s != ERROR_SUCCESS) return s;
  // The export policy is set with NCRYPT_PERSIST_FLAG, so it is stored with the key and a later
  // open reads it back.
  s = NCryptSetProperty(key.get(), NCRYPT_EXPORT_POLICY_PROPERTY, reinterpret_cast<PBYTE>(&export_policy),
                        sizeof(export_policy), NCRYPT_PERSIST_FLAG);
  if (s != ERROR_SUCCESS) return s;
  return NCryptFinalizeKey(key.get(), NCRYPT_SILENT_FLAG);
}

SECURITY_STATUS get_dword(NCRYPT_HANDLE object, const wchar_t* property, DWORD& value) {
  DWORD size = 0;
  const SECURITY_STATUS s =
      NCryptGetProperty(object, property, reinterpret_cast<PBYTE>(&value), sizeof(value), &size, 0);
  // A property that fills anything other than four bytes is refused, so a partly written DWORD is
  // never taken as valid.
  if (s == ERROR_SUCCESS && size != sizeof(value)) return NTE_BAD_DATA;
  return s;
}

namespace {

// A null label pointer with zero length means OAEP without a label, on both the encrypt and
// decrypt side.
BCRYPT_OAEP_PADDING_INFO sha256_oaep() {
  BCRYPT_OAEP_PADDING_INFO info{};
  info.pszAlgId = BCRYPT_SHA256_ALGORITHM;
  return info;
}

}  // namespace

namespace {

// NCryptEncrypt and NCryptDecrypt share one signature and one two-call shape:
// ask for the size, then produce exactly that many bytes.
using OaepCall = SECURITY_STATUS(WINAPI*)(NCRYPT_KEY_HANDLE, PBYTE, DWORD, VOID*, PBYTE, DWORD, DWORD*, DWORD);

SECURITY_STATUS run_oaep(OaepCall call, NCRYPT_KEY_HANDLE key, const std::vector<std::uint8_t>& input,
                         std::vector<std::uint8_t>& output) {
  BCRYPT_OAEP_PADDING_INFO info = sha256_oaep();
  const DWORD flags = NCRYPT_PAD_OAEP_FLAG | NCRYPT_SILENT_FLAG;
  // NCryptEncrypt and NCryptDecrypt take their input as a non-const PBYTE, hence the const_cast.
  const auto in = const_cast<PBYTE>(input.data());
  const auto in_size = static_cast<DWORD>(input.size());
  DWORD size = 0;
  // The first call, with no output buffer, only reports the size needed. For decryption that size
  // is an upper bound (the modulus size), not the plaintext size.
  SECURITY_STATUS s = call(key, in, in_size, &info, nullptr, 0, &size, flags);
  if (s != ERROR_SUCCESS) return s;
  output.assign(size, 0);
  s = call(key, in, in_size, &info, output.data(), size, &size, flags);
  // The second call rewrites size with the bytes actually produced, so a decrypt given 384 bytes
  // of room can end at, say, 32.
  if (s == ERROR_SUCCESS) output.resize(size);
  return s;
}

}  // namespace

SECURITY_STATUS oaep_encrypt(NCRYPT_KEY_HANDLE key, const std::vector<std::uint8_t>& plain,
                             std::vector<std::uint8_t>& cipher) {
  return run_oaep(&NCryptEncrypt, key, plain, cipher);
}

SECURITY_STATUS oaep_decrypt(NCRYPT_KEY_HANDLE key, const std::vector<std::uint8_t>& cipher,
                             std::vector<std::uint8_t>& plain) {
  return run_oaep(&NCryptDecrypt, key, cipher, plain);
}

std::wstring to_hex(const std::vector<std::uint8_t>& bytes) {
  static const wchar_t digits[] = L"0123456789abcdef";
  std::wstring out;
  for (const std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Accepts only the lowercase digits that to_hex writes; any other character gives an empty vector.
// An odd last character is dropped, so "0a1" gives {0x0a}.
std::vector<std::uint8_t> from_hex(const std::wstring& text) {
  auto nibble = [](wchar_t c) -> int {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = nibble(text[i]);
    const int lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

// Results above 0xFFFF mark a local failure. 0x10000 means the module path is missing or fills
// MAX_PATH, and 0x10001 means the process could not start. 0x10002 means it did not end within
// 120000 ms (two minutes).
DWORD run_self(const std::wstring& arguments) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 0x10000;
  // The path is quoted so that spaces in it survive. CreateProcessW may write into the command
  // line, so it gets the string's own writable buffer.
  std::wstring command = L"\"" + std::wstring(path) + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return 0x10001;
  }
  // Waiting needs only the process handle, so the thread handle is closed at once.
  CloseHandle(process.hThread);
  DWORD code = 0x10002;
  if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return code;
}

}  // namespace ncrypt_test
