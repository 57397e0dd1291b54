/*
 * Loads the sealvault library once per process and sends every request through its single execute
 * entry point. Vault::get builds the one Vault, run passes an operation code, the store id, three
 * integers and an optional payload, then decode turns the returned buffer into a StoreView before
 * the buffer is handed back to the library's free function. The remaining helpers let tests work
 * around the library: they make random 64-character hex ids, find the sealed file, read and write
 * raw bytes, and open, inspect or delete each store's named key through a small wrapper around the
 * key storage provider that frees its handles on destruction.
 */
#include "vault_client.h"

#include <windows.h>
#include <bcrypt.h>
#include <ncrypt.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace sealvault_test {
namespace {

// Fixed part of a decoded reply: a 4-byte version, four 32-bit lengths at 4..19, three 64-bit
// values at 24..47 and two 32-byte secrets at 48..111 (48 + 32 + 32 = 112); bytes 20..23 are not
// read.
constexpr std::size_t kHeaderSize = 112;

// Little-endian and assembled byte by byte, so the result needs no alignment and does not depend
// on host byte order; 01 00 00 00 reads as 1.
std::uint32_t u32_at(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

// Same for 64 bits; the unsigned result is reinterpreted as signed, so eight 0xff bytes read as
// -1.
std::int64_t i64_at(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return static_cast<std::int64_t>(v);
}

// Two passes: the first call only measures, the second fills. Invalid UTF-8 or a zero size makes
// the first call return 0, which gives an empty path.
std::filesystem::path path_of_utf8(const std::uint8_t* p, std::size_t size) {
  const int wide = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(p),
                                         static_cast<int>(size), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(wide > 0 ? wide : 0), L'\0');
  if (wide > 0) {
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(p), static_cast<int>(size),
                          text.data(), wide);
  }
  return std::filesystem::path(text);
}

// Decodes the result layout; a malformed record yields code -2 so tests see it.
Reply decode(const std::uint8_t* data, std::size_t size) {
  Reply reply;
  // The code stays -2 unless every check below passes.
  reply.code = -2;
  if (size < kHeaderSize || u32_at(data) != 1) return reply;
  const std::size_t ls = u32_at(data + 4), lc = u32_at(data + 8), lp = u32_at(data + 12), lq = u32_at(data + 16);
  // The four lengths must account for every byte after the header exactly, neither more nor less.
  if (size != kHeaderSize + ls + lc + lp + lq) return reply;
  StoreView& v = reply.view;
  v.generation = i64_at(data + 24);
  v.origin_epoch = i64_at(data + 32);
  v.binding_epoch = i64_at(data + 40);
  v.first_secret.assign(data + 48, data + 80);
  v.second_secret.assign(data + 80, data + 112);
  // The variable parts follow the header in a fixed order: state payload, cache payload, state
  // directory, cache directory.
  const std::uint8_t* p = data + kHeaderSize;
  v.state_payload.assign(p, p + ls);
  p += ls;
  v.cache_payload.assign(p, p + lc);
  p += lc;
  v.state_dir = path_of_utf8(p, lp);
  p += lp;
  v.cache_dir = path_of_utf8(p, lq);
  reply.code = 0;
  return reply;
}

// Either handle stays 0 when its open fails, and the destructor frees only handles that are
// non-zero. Copying is deleted, so each handle is freed once.
class ProviderKey {
 public:
  explicit ProviderKey(const std::string& id) {
    if (::NCryptOpenStorageProvider(&provider_, MS_KEY_STORAGE_PROVIDER, 0) != ERROR_SUCCESS) return;
    // The id is widened char by char, which keeps its text only because ids are ASCII hex.
    const std::wstring name = L"ZOLMEN.RizuduRovo.Platform.v2." + std::wstring(id.begin(), id.end());
    if (::NCryptOpenKey(provider_, &key_, name.c_str(), 0, NCRYPT_SILENT_FLAG) != ERROR_SUCCESS) key_ = 0;
  }
  ProviderKey(const ProviderKey&) = delete;
  ProviderKey& operator=(const ProviderKey&) = delete;
  ~ProviderKey() {
    if (key_ != 0) ::NCryptFreeObject(key_);
    if (provider_ != 0) ::NCryptFreeObject(provider_);
  }
  bool opened() const { return key_ != 0; }
  // Reads a 4-byte property. It returns false, leaving value unchanged, when the key is not open,
  // the call fails or the reported size is not 4.
  bool dword(LPCWSTR property, unsigned long& value) const {
    DWORD result = 0;
    DWORD size = 0;
    if (key_ == 0 ||
        ::NCryptGetProperty(key_, property, reinterpret_cast<PBYTE>(&result), sizeof result, &size, 0) !=
            ERROR_SUCCESS ||
        size != sizeof result) {
      return false;
    }
    value = result;
    return true;
  }
  bool remove() {
    if (key_ == 0 || ::NCryptDeleteKey(key_, NCRYPT_SILENT_FLAG) != ERROR_SUCCESS) return false;
    // On success NCryptDeleteKey also releases the key handle, so it is cleared to keep the
    // destructor from freeing it again.
    key_ = 0;
    return true;
  }

 private:
  NCRYPT_PROV_HANDLE provider_ = 0;
  NCRYPT_KEY_HANDLE key_ = 0;
};

}  // namespace

// When the library does not load, both function pointers stay unset and loaded() reports that. The
// module is never freed, so the pointers stay valid for the life of the process.
Vault::Vault() {
  // By name, as the messaging SDK does; the DLL sits beside this program.
  HMODULE module = ::LoadLibraryW(L"sealvault.dll");
  if (module == nullptr) return;
  execute_ = reinterpret_cast<svlt_execute_fn>(reinterpret_cast<void*>(::GetProcAddress(module, "svlt_execute")));
  free_ = reinterpret_cast<svlt_buffer_free_fn>(reinterpret_cast<void*>(::GetProcAddress(module, "svlt_buffer_free")));
}

const Vault& Vault::get() {
  // A function-local static is built once, on the first call, even when threads race to it, and is
  // then shared by every thread.
  static const Vault vault;
  return vault;
}

Reply Vault::run(std::uint32_t op, const std::string& id, std::int64_t p1, std::int64_t p2, std::int64_t p3,
                 const Bytes& payload) const {
  Reply reply;
  if (!loaded()) return reply;
  svlt_buffer out{0, nullptr, 0};
  reply.code = execute_(op, reinterpret_cast<const std::uint8_t*>(id.data()), id.size(), p1, p2, p3,
                        payload.empty() ? nullptr : payload.data(), payload.size(), &out);
  // An error code, or success without a buffer, is returned as is with an empty view. Otherwise
  // decode replaces the whole reply, and a failing free overrides its code with -3.
  if (reply.code != SVLT_OK || out.handle == 0) return reply;
  reply = decode(out.data, static_cast<std::size_t>(out.len));
  if (free_(&out) != 0) reply.code = -3;
  return reply;
}

// Turns 32 random bytes into 64 lowercase hex characters, high nibble first, so byte 0x3a becomes
// "3a".
std::string random_store_id() {
  std::uint8_t bytes[32];
  ::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  static const char digits[] = "0123456789abcdef";
  std::string id;
  for (std::uint8_t b : bytes) {
    id.push_back(digits[b >> 4]);
    id.push_back(digits[b & 15]);
  }
  return id;
}

// The codes always come in this order: open_or_create, commit_state, put_cache, clear_cache,
// open_existing. Tests compare the result with five equal codes.
std::vector<int> codes_of_every_request(const std::string& id, std::int64_t generation, std::int64_t epoch) {
  const Vault& vault = Vault::get();
  return {
      vault.open_or_create(id, epoch).code,
      vault.commit_state(id, generation, epoch, epoch, Bytes{'s', '\n'}).code,
      vault.put_cache(id, generation, Bytes{'c'}).code,
      vault.clear_cache(id, generation).code,
      vault.open_existing(id, epoch).code,
  };
}

// A store's directory is the parent of the state directory reported in its view.
std::filesystem::path store_dir_of(const StoreView& view) { return view.state_dir.parent_path(); }
std::filesystem::path state_file_of(const StoreView& view) { return store_dir_of(view) / L"sealed-state.v3"; }

Bytes read_file(const std::filesystem::path& path) {
  // An unreadable or missing file yields empty bytes, because the iterators of a failed stream
  // compare equal at once.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  // Truncating first means a shorter write leaves no tail of the old content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool delete_store_key(const std::string& id) {
  // Returns false when the key cannot be opened as well as when the delete fails.
  ProviderKey key(id);
  return key.remove();
}

// Opening the named key is the only test for its existence.
bool store_key_exists(const std::string& id) { return ProviderKey(id).opened(); }

bool store_key_properties(const std::string& id, unsigned long& length, unsigned long& export_policy) {
  const ProviderKey key(id);
  // Both values are set only if both reads succeed; a failed first read skips the second.
  return key.dword(NCRYPT_LENGTH_PROPERTY, length) && key.dword(NCRYPT_EXPORT_POLICY_PROPERTY, export_policy);
}

}  // namespace sealvault_test
