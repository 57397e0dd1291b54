/*
 * Repeats, with direct Windows calls, the platform work a storage request does, and adds each
 * timed piece to a PlatformShare by kind: files, key, DPAPI, SHA-256 and random.
 * time_platform_calls picks the path from the RequestShape: a wipe alone, or otherwise a read, a
 * write or both, with the read first. The inputs a timed call needs, such as files, a wrapped
 * secret and a DPAPI blob, are prepared untimed in the scratch folder beforehand.
 * time_standin_arithmetic separately times one raw RSA private operation and one public operation,
 * only when the build defines STORAGE_BENCH_STANDIN.
 */
#include "platform_calls.h"

#include <windows.h>
#include <bcrypt.h>
#include <dpapi.h>
#include <ncrypt.h>

#include <chrono>
#include <vector>

#ifdef STORAGE_BENCH_STANDIN
#include "rsa.h"
#include "rsa_blob.h"
#endif

namespace storage_bench {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Size of the secret that gets wrapped and of the DPAPI entropy.
constexpr std::size_t kSecret = 32;
// SHA-256 output size; it is also subtracted from file sizes in the hash piece lists.
constexpr std::size_t kDigest = 32;

template <typename F>
double timed(F&& body) {
  const auto start = Clock::now();
  body();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Frees the NCrypt handle when it leaves scope. A handle of 0 means there is nothing to free, and
// that is also how a deleted key is marked.
struct Ncrypt {
  NCRYPT_HANDLE handle = 0;
  ~Ncrypt() {
    if (handle != 0) ::NCryptFreeObject(handle);
  }
};

// OAEP with SHA-256 and no label, used by both wrap and unwrap.
BCRYPT_OAEP_PADDING_INFO oaep() { return BCRYPT_OAEP_PADDING_INFO{BCRYPT_SHA256_ALGORITHM, nullptr, 0}; }

// Opens the software key storage provider and the named key silently, then reads the key's export
// policy, so a timed open also includes one property read. The value read is not used.
void open_key(Ncrypt& provider, Ncrypt& key, const std::wstring& name) {
  ::NCryptOpenStorageProvider(&provider.handle, MS_KEY_STORAGE_PROVIDER, 0);
  ::NCryptOpenKey(provider.handle, &key.handle, name.c_str(), 0, NCRYPT_SILENT_FLAG);
  DWORD policy = 1;
  DWORD size = 0;
  ::NCryptGetProperty(key.handle, NCRYPT_EXPORT_POLICY_PROPERTY, reinterpret_cast<PBYTE>(&policy), sizeof policy, &size,
                      0);
}

// Two calls: the first passes no output buffer and asks NCryptEncrypt for the size, the second
// fills wrapped.
Bytes wrap(NCRYPT_HANDLE key, Bytes secret) {
  BCRYPT_OAEP_PADDING_INFO padding = oaep();
  DWORD size = 0;
  ::NCryptEncrypt(key, secret.data(), kSecret, &padding, nullptr, 0, &size, NCRYPT_PAD_OAEP_FLAG | NCRYPT_SILENT_FLAG);
  Bytes wrapped(size);
  ::NCryptEncrypt(key, secret.data(), kSecret, &padding, wrapped.data(), size, &size,
                  NCRYPT_PAD_OAEP_FLAG | NCRYPT_SILENT_FLAG);
  return wrapped;
}

void unwrap(NCRYPT_HANDLE key, Bytes& wrapped) {
  BCRYPT_OAEP_PADDING_INFO padding = oaep();
  // The output buffer is as large as the ciphertext, which bounds the size of the plaintext.
  Bytes secret(wrapped.size());
  DWORD size = 0;
  ::NCryptDecrypt(key, wrapped.data(), static_cast<DWORD>(wrapped.size()), &padding, secret.data(),
                  static_cast<DWORD>(secret.size()), &size, NCRYPT_PAD_OAEP_FLAG | NCRYPT_SILENT_FLAG);
}

// DPAPI protect with extra entropy and no UI. The output DPAPI allocates is copied into a vector,
// then released with LocalFree.
Bytes protect(Bytes& plain, Bytes& entropy) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()), plain.data()};
  DATA_BLOB extra{static_cast<DWORD>(entropy.size()), entropy.data()};
  DATA_BLOB out{};
  ::CryptProtectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  Bytes blob(out.pbData, out.pbData + out.cbData);
  ::LocalFree(out.pbData);
  return blob;
}

// The decrypted plaintext is zeroed before its buffer is freed.
void unprotect(Bytes& blob, Bytes& entropy) {
  DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
  DATA_BLOB extra{static_cast<DWORD>(entropy.size()), entropy.data()};
  DATA_BLOB out{};
  ::CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  ::SecureZeroMemory(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
}

// One provider for every digest of the request, as little as hashing needs.
void hash_pieces(const std::vector<std::size_t>& sizes) {
  // A shared 600 KiB buffer whose prefixes are hashed; every size passed must be at most its
  // length.
  static Bytes data(600 * 1024, 0x3c);
  BCRYPT_ALG_HANDLE sha = nullptr;
  ::BCryptOpenAlgorithmProvider(&sha, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  std::uint8_t digest[kDigest];
  // One BCryptHash per listed size, so an entry of 0 still costs one call.
  for (std::size_t size : sizes) ::BCryptHash(sha, nullptr, 0, data.data(), static_cast<ULONG>(size), digest, kDigest);
  ::BCryptCloseAlgorithmProvider(sha, 0);
}

void random_bytes(std::size_t size) {
  Bytes out(size);
  ::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
}

// Reads size bytes in a single call; the sequential-scan flag suits reading the file once from
// start to end.
void read_whole(const std::filesystem::path& file, std::size_t size) {
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  Bytes bytes(size);
  DWORD read = 0;
  ::ReadFile(h, bytes.data(), static_cast<DWORD>(size), &read, nullptr);
  ::CloseHandle(h);
}

// Writes the first size bytes of a 600 KiB buffer to a new hidden file and flushes it. CREATE_NEW
// requires the file to be absent, which is why callers delete it before each use.
void write_flush_close(const std::filesystem::path& file, std::size_t size) {
  static const Bytes data(600 * 1024, 0x5a);
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_WRITE_THROUGH, nullptr);
  DWORD written = 0;
  ::WriteFile(h, data.data(), static_cast<DWORD>(size), &written, nullptr);
  ::FlushFileBuffers(h);
  ::CloseHandle(h);
}

// Reads and unseals what the request read.
void read_calls(const RequestShape& s, const std::wstring& store_key, const std::filesystem::path& scratch,
                PlatformShare& share) {
  Ncrypt provider;
  Ncrypt key;
  Bytes secret(kSecret, 7);
  Bytes entropy(kSecret, 9);
  // Inputs made untimed: a file of the size read, a wrapped secret, a blob.
  const std::filesystem::path file = scratch / L"read";
  ::DeleteFileW(file.c_str());
  write_flush_close(file, s.file_before);
  // An inner payload of inner_before bytes is sealed here, so the timed unprotect has a real blob
  // to open.
  Bytes inner(s.inner_before, 1);
  Bytes blob = protect(inner, entropy);
  Bytes wrapped;
  {
    // The key handles opened here close when the block ends, so the timed open below pays for
    // opening the key again.
    Ncrypt p;
    Ncrypt k;
    open_key(p, k, store_key);
    wrapped = wrap(k.handle, secret);
  }

  // Four timed spans, each added to its own share: reading the file, opening the key and
  // unwrapping, unprotecting, and hashing.
  share.files += timed([&] { read_whole(file, s.file_before); });
  share.key += timed([&] {
    open_key(provider, key, store_key);
    unwrap(key.handle, wrapped);
  });
  share.dpapi += timed([&] { unprotect(blob, entropy); });
  // Three hash sizes: the file size less kDigest, then payloads_before, then an empty input.
  share.sha256 += timed([&] { hash_pieces({s.file_before - kDigest, s.payloads_before, 0}); });
}

// Seals and writes what the request wrote.
void write_calls(const RequestShape& s, const std::wstring& store_key, const std::filesystem::path& scratch,
                 PlatformShare& share) {
  Bytes secret(kSecret, 7);
  Bytes entropy(kSecret, 9);
  Bytes inner(s.inner_after, 1);
  Ncrypt provider;
  Ncrypt key;
  // Three ways to get the key: a new key when the request creates the store, a timed open when it
  // writes without reading, and an untimed open when the read has already counted one.
  if (s.creates) {
    // A throwaway key of the same kind stands for the store's new key.
    const std::wstring name = L"ZOLMEN.bench." + std::to_wstring(::GetTickCount64());
    share.key += timed([&] {
      ::NCryptOpenStorageProvider(&provider.handle, MS_KEY_STORAGE_PROVIDER, 0);
      ::NCryptCreatePersistedKey(provider.handle, &key.handle, BCRYPT_RSA_ALGORITHM, name.c_str(), 0,
                                 NCRYPT_SILENT_FLAG);
      // 3072-bit RSA with export policy 0, both set before NCryptFinalizeKey, which is the call
      // that actually generates the key.
      DWORD bits = 3072;
      DWORD policy = 0;
      ::NCryptSetProperty(key.handle, NCRYPT_LENGTH_PROPERTY, reinterpret_cast<PBYTE>(&bits), sizeof bits, 0);
      ::NCryptSetProperty(key.handle, NCRYPT_EXPORT_POLICY_PROPERTY, reinterpret_cast<PBYTE>(&policy), sizeof policy,
                          NCRYPT_PERSIST_FLAG);
      ::NCryptFinalizeKey(key.handle, NCRYPT_SILENT_FLAG);
    });
    // Creating also draws 2 * kSecret = 64 random bytes, on top of the kSecret bytes drawn for
    // every write.
    share.random += timed([&] { random_bytes(2 * kSecret); });
  } else if (!s.reads) {
    share.key += timed([&] { open_key(provider, key, store_key); });
  } else {
    open_key(provider, key, store_key);  // the read above already paid for the open
  }
  share.random += timed([&] { random_bytes(kSecret); });
  share.key += timed([&] { wrap(key.handle, secret); });
  share.dpapi += timed([&] { protect(inner, entropy); });
  // The reverse order of the read's pieces: payloads_after, an empty input, then file_after less
  // kDigest.
  share.sha256 += timed([&] { hash_pieces({s.payloads_after, 0, s.file_after - kDigest}); });

  const std::filesystem::path target = scratch / L"target";
  const std::filesystem::path pending = scratch / L"pending";
  ::DeleteFileW(target.c_str());
  ::DeleteFileW(pending.c_str());
  // For an update, a target of the old size is laid down untimed, so ReplaceFileW has a file to
  // replace.
  if (!s.creates) write_flush_close(target, s.file_before);
  // The timed span writes the pending file, then renames it into place for a create or swaps it in
  // with ReplaceFileW for an update.
  share.files += timed([&] {
    write_flush_close(pending, s.file_after);
    if (s.creates) {
      ::MoveFileExW(pending.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    } else {
      ::ReplaceFileW(target.c_str(), pending.c_str(), nullptr, REPLACEFILE_WRITE_THROUGH, nullptr, nullptr);
    }
  });
  // The throwaway key is deleted. A successful NCryptDeleteKey also frees the handle, so it is
  // zeroed to keep Ncrypt from freeing it again.
  if (s.creates && ::NCryptDeleteKey(key.handle, NCRYPT_SILENT_FLAG) == ERROR_SUCCESS) key.handle = 0;
}

// A key is made untimed under a tick-count name. The timed spans then open and delete it, and
// remove state, cache and the sealed file before renaming a marker into place.
void wipe_calls(const std::filesystem::path& scratch, PlatformShare& share) {
  // A throwaway key made untimed, then opened and deleted as a wipe does.
  const std::wstring name = L"ZOLMEN.bench.wipe." + std::to_wstring(::GetTickCount64());
  {
    Ncrypt provider;
    Ncrypt key;
    ::NCryptOpenStorageProvider(&provider.handle, MS_KEY_STORAGE_PROVIDER, 0);
    ::NCryptCreatePersistedKey(provider.handle, &key.handle, BCRYPT_RSA_ALGORITHM, name.c_str(), 0, NCRYPT_SILENT_FLAG);
    ::NCryptFinalizeKey(key.handle, NCRYPT_SILENT_FLAG);
  }
  const std::filesystem::path state = scratch / L"state";
  const std::filesystem::path cache = scratch / L"cache";
  const std::filesystem::path sealed = scratch / L"sealed";
  const std::filesystem::path marker = scratch / L"marker";
  const std::filesystem::path pending = scratch / L"marker.pending";
  ::CreateDirectoryW(state.c_str(), nullptr);
  ::CreateDirectoryW(cache.c_str(), nullptr);
  ::DeleteFileW(sealed.c_str());
  ::DeleteFileW(marker.c_str());
  ::DeleteFileW(pending.c_str());
  // A 1200-byte sealed file, so the timed span has a file to delete.
  write_flush_close(sealed, 1200);

  share.key += timed([&] {
    Ncrypt provider;
    Ncrypt key;
    open_key(provider, key, name);
    if (::NCryptDeleteKey(key.handle, NCRYPT_SILENT_FLAG) == ERROR_SUCCESS) key.handle = 0;
  });
  share.files += timed([&] {
    // A 93-byte marker is written through its pending file, then renamed to marker.
    write_flush_close(pending, 93);
    ::RemoveDirectoryW(state.c_str());
    ::RemoveDirectoryW(cache.c_str());
    ::DeleteFileW(sealed.c_str());
    ::MoveFileExW(pending.c_str(), marker.c_str(), MOVEFILE_WRITE_THROUGH);
  });
}

}  // namespace

// A wipe returns without reads or writes. Otherwise the read runs before the write, and
// write_calls relies on s.reads to skip a second timed key open.
PlatformShare time_platform_calls(const RequestShape& shape, const std::wstring& store_key,
                                  const std::filesystem::path& scratch) {
  PlatformShare share;
  if (shape.wipes) {
    wipe_calls(scratch, share);
    return share;
  }
  if (shape.reads) read_calls(shape, store_key, scratch, share);
  if (shape.writes) write_calls(shape, store_key, scratch, share);
  return share;
}

// Without STORAGE_BENCH_STANDIN, result is returned as default-constructed.
StandinArithmetic time_standin_arithmetic() {
  StandinArithmetic result;
#ifdef STORAGE_BENCH_STANDIN
  using namespace zolmen::ncrypt_standin;
  BCRYPT_ALG_HANDLE rsa = nullptr;
  BCRYPT_KEY_HANDLE pair = nullptr;
  // If the RSA provider cannot be opened, the function returns with nothing measured.
  if (::BCryptOpenAlgorithmProvider(&rsa, BCRYPT_RSA_ALGORITHM, nullptr, 0) != 0) return result;
  ::BCryptGenerateKeyPair(rsa, &pair, 3072, 0);
  ::BCryptFinalizeKeyPair(pair, 0);
  ULONG size = 0;
  ::BCryptExportKey(pair, nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, nullptr, 0, &size, 0);
  Bytes blob(size);
  ::BCryptExportKey(pair, nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, blob.data(), size, &size, 0);
  ::BCryptDestroyKey(pair);
  ::BCryptCloseAlgorithmProvider(rsa, 0);
  RsaBlobView view;
  // Parses the exported full private blob. k is the modulus length in bytes, 384 for a 3072-bit
  // key.
  if (!parse_rsa_full_private_blob(blob.data(), blob.size(), view)) return result;
  const std::size_t k = modulus_bytes(view);
  Bytes in(k, 0x11);
  in[0] = 0;  // below the modulus
  Bytes out(k);
  // Each operation is timed once, and its result is discarded.
  result.private_op = timed([&] { static_cast<void>(rsa_private_operation(view, in.data(), k, out.data())); });
  result.public_op = timed([&] { static_cast<void>(rsa_public_operation(view, in.data(), k, out.data())); });
  result.measured = true;
#endif
  return result;
}

}  // namespace storage_bench
