// Drives the key-storage stand-in for the OpenSSL cross-check:
//   create NAME BITS DER_OUT   make an exportable key, write it as PKCS#1 DER
//   encrypt NAME IN OUT        RSA-OAEP (SHA-256, MGF1-SHA-256, no label)
//   decrypt NAME IN OUT
//   delete NAME
// Exit code 0 on success; a failure names its step and status on stderr.
#include <windows.h>
#include <ncrypt.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "key_test_support.h"

using namespace ncrypt_test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Prints the step and the status as eight hex digits and returns exit code 1, so callers can write
// return fail(...).
int fail(const char* step, SECURITY_STATUS status) {
  std::fprintf(stderr, "%s failed: 0x%08lx\n", step, static_cast<unsigned long>(status));
  return 1;
}

bool read_file(const std::wstring& path, Bytes& out) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) return false;
  // Reads the whole file as raw bytes; an empty file gives an empty vector and still counts as
  // read.
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool write_file(const std::wstring& path, const Bytes& data) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // The stream state after the write shows whether both the open and the write succeeded.
  return static_cast<bool>(out);
}

// DER length: one byte below 0x80. Otherwise one byte of 0x80 plus the count of big-endian length
// bytes, then those bytes, so 300 becomes 82 01 2c.
void append_length(Bytes& out, std::size_t length) {
  if (length < 0x80) {
    out.push_back(static_cast<std::uint8_t>(length));
    return;
  }
  Bytes digits;
  // Inserting each low byte at the front puts the most significant byte first.
  for (std::size_t v = length; v != 0; v >>= 8) digits.insert(digits.begin(), static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(0x80 | digits.size()));
  out.insert(out.end(), digits.begin(), digits.end());
}

// DER INTEGER of an unsigned big-endian number: no redundant leading zeros,
// and one zero byte in front when the top bit would make it negative.
void append_integer(Bytes& out, const std::uint8_t* value, std::size_t size) {
  while (size > 0 && *value == 0) {
    ++value;
    --size;
  }
  Bytes content;
  // A zero value, or one whose top bit is set, gets one leading 0x00. So 0 encodes as 02 01 00,
  // and 0x80 as 02 02 00 80.
  if (size == 0 || (value[0] & 0x80) != 0) content.push_back(0);
  content.insert(content.end(), value, value + size);
  out.push_back(0x02);
  append_length(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
}

// PKCS#1 RSAPrivateKey from a BCRYPT_RSAFULLPRIVATE_BLOB.
bool full_blob_to_der(const Bytes& blob, Bytes& der) {
  BCRYPT_RSAKEY_BLOB h{};
  // The header must be present before it can be copied out.
  if (blob.size() < sizeof(h)) return false;
  std::memcpy(&h, blob.data(), sizeof(h));
  // The blob holds the exponent and the modulus, then prime1, prime2, exponent1, exponent2, the
  // coefficient and the private exponent. Its size is therefore the header + e + 2 * modulus + 3 *
  // prime1 + 2 * prime2. The exact match is checked before any of the pointers below is formed.
  const std::size_t expected = sizeof(h) + h.cbPublicExp + 2 * static_cast<std::size_t>(h.cbModulus) +
                               3 * static_cast<std::size_t>(h.cbPrime1) + 2 * static_cast<std::size_t>(h.cbPrime2);
  if (h.Magic != BCRYPT_RSAFULLPRIVATE_MAGIC || blob.size() != expected) return false;
  const std::uint8_t* at = blob.data() + sizeof(h);
  const std::uint8_t* e = at;
  const std::uint8_t* n = e + h.cbPublicExp;
  const std::uint8_t* p = n + h.cbModulus;
  const std::uint8_t* q = p + h.cbPrime1;
  const std::uint8_t* dp = q + h.cbPrime2;
  const std::uint8_t* dq = dp + h.cbPrime1;
  const std::uint8_t* qinv = dq + h.cbPrime2;
  const std::uint8_t* d = qinv + h.cbPrime1;

  // PKCS#1 orders the fields version, n, e, d, p, q, dp, dq, qinv, which differs from the blob. So
  // the pointers are taken in blob order and written in DER order, and d is as long as the
  // modulus.
  Bytes body;
  const std::uint8_t version = 0;
  append_integer(body, &version, 1);
  append_integer(body, n, h.cbModulus);
  append_integer(body, e, h.cbPublicExp);
  append_integer(body, d, h.cbModulus);
  append_integer(body, p, h.cbPrime1);
  append_integer(body, q, h.cbPrime2);
  append_integer(body, dp, h.cbPrime1);
  append_integer(body, dq, h.cbPrime2);
  append_integer(body, qinv, h.cbPrime1);
  der.clear();
  // 0x30 is the SEQUENCE tag that wraps all nine integers.
  der.push_back(0x30);
  append_length(der, body.size());
  der.insert(der.end(), body.begin(), body.end());
  return true;
}

int create(NCRYPT_PROV_HANDLE provider, const std::wstring& name, DWORD bits, const std::wstring& der_path) {
  Handle key;
  // Plaintext export must be allowed before the full private blob can leave the key; the tests
  // show that a key with policy 0 refuses that export.
  const DWORD policy = NCRYPT_ALLOW_EXPORT_FLAG | NCRYPT_ALLOW_PLAINTEXT_EXPORT_FLAG;
  if (const SECURITY_STATUS s = create_rsa_key(provider, name, bits, policy, key); s != ERROR_SUCCESS) {
    return fail("create", s);
  }
  DWORD size = 0;
  // Two-call export: ask for the size, then fill the blob and trim it to the bytes written.
  SECURITY_STATUS s = NCryptExportKey(key.get(), 0, BCRYPT_RSAFULLPRIVATE_BLOB, nullptr, nullptr, 0, &size, 0);
  if (s != ERROR_SUCCESS) return fail("export size", s);
  Bytes blob(size);
  s = NCryptExportKey(key.get(), 0, BCRYPT_RSAFULLPRIVATE_BLOB, nullptr, blob.data(), size, &size, 0);
  if (s != ERROR_SUCCESS) return fail("export", s);
  blob.resize(size);
  Bytes der;
  if (!full_blob_to_der(blob, der)) return fail("der", NTE_BAD_DATA);
  return write_file(der_path, der) ? 0 : fail("write", NTE_FAIL);
}

int transform(NCRYPT_PROV_HANDLE provider, const std::wstring& name, bool encrypting, const std::wstring& in_path,
              const std::wstring& out_path) {
  Handle key;
  if (const SECURITY_STATUS s = NCryptOpenKey(provider, key.out(), name.c_str(), 0, NCRYPT_SILENT_FLAG);
      s != ERROR_SUCCESS) {
    return fail("open", s);
  }
  Bytes in;
  if (!read_file(in_path, in)) return fail("read", NTE_FAIL);
  Bytes out;
  const SECURITY_STATUS s = encrypting ? oaep_encrypt(key.get(), in, out) : oaep_decrypt(key.get(), in, out);
  if (s != ERROR_SUCCESS) return fail(encrypting ? "encrypt" : "decrypt", s);
  return write_file(out_path, out) ? 0 : fail("write", NTE_FAIL);
}

// NCryptDeleteKey frees the key handle when it succeeds, so release stops Handle from freeing it a
// second time. After a failed delete the handle is still owned and freed as usual.
int remove(NCRYPT_PROV_HANDLE provider, const std::wstring& name) {
  Handle key;
  if (const SECURITY_STATUS s = NCryptOpenKey(provider, key.out(), name.c_str(), 0, NCRYPT_SILENT_FLAG);
      s != ERROR_SUCCESS) {
    return fail("open", s);
  }
  if (const SECURITY_STATUS s = NCryptDeleteKey(key.get(), NCRYPT_SILENT_FLAG); s != ERROR_SUCCESS) {
    return fail("delete", s);
  }
  key.release();
  return 0;
}

int run(int argc, wchar_t** argv) {
  // argv[0] is the program itself, so a command and a key name need at least three entries.
  if (argc < 3) return fail("usage", NTE_INVALID_PARAMETER);
  Handle provider;
  if (const SECURITY_STATUS s = NCryptOpenStorageProvider(provider.out(), MS_KEY_STORAGE_PROVIDER, 0);
      s != ERROR_SUCCESS) {
    return fail("provider", s);
  }
  const std::wstring command = argv[1];
  const std::wstring name = argv[2];
  // Each command needs its exact argument count; anything else, an unknown command included, is a
  // usage failure. wcstoul turns a non-number into 0, and that 0 goes to the provider as the key
  // length.
  if (command == L"create" && argc == 5) {
    return create(provider.get(), name, static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)), argv[4]);
  }
  if ((command == L"encrypt" || command == L"decrypt") && argc == 5) {
    return transform(provider.get(), name, command == L"encrypt", argv[3], argv[4]);
  }
  if (command == L"delete" && argc == 3) return remove(provider.get(), name);
  return fail("usage", NTE_INVALID_PARAMETER);
}

}  // namespace

int main() {
  int argc = 0;
  // main takes no arguments; the wide command line is split here so names and paths keep their
  // wide characters. The array must be released with LocalFree.
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return fail("command line", NTE_FAIL);
  const int code = run(argc, argv);
  // The array is freed only after run, because argv points into it until then.
  LocalFree(argv);
  return code;
}
