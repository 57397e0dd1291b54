#pragma once
// The platform calls a storage request cannot avoid, timed alone: the key
// storage provider, DPAPI, SHA-256 and the file system, on inputs of the
// sizes the request itself handled.
#include <cstddef>
#include <filesystem>
#include <string>

namespace storage_bench {

// What a request has to do with the platform.
struct RequestShape {
  bool reads = false;           // opens the key, unwraps, unprotects, hashes and reads the sealed file
  bool writes = false;          // wraps, protects, hashes, writes + flushes + replaces the sealed file
  bool creates = false;         // a new store: a new key, two secrets, and a move instead of a replace
  bool wipes = false;           // deletes the key and the files, writes + flushes + moves the marker
  std::size_t file_before = 0;  // sealed file size read
  std::size_t inner_before = 0;
  std::size_t payloads_before = 0;  // state + cache bytes hashed on the way in
  std::size_t file_after = 0;       // sealed file size written
  std::size_t inner_after = 0;
  std::size_t payloads_after = 0;
};

// Milliseconds per kind of platform call.
struct PlatformShare {
  double key = 0;  // provider and key open, OAEP unwrap or wrap, key creation or deletion
  double dpapi = 0;
  double sha256 = 0;
  double files = 0;  // read, or write + flush + replace / move, deletions
  double random = 0;
  double total() const { return key + dpapi + sha256 + files + random; }
};

// Times the calls of `shape` once. `store_key` names the store's own key
// (opened and used as the request uses it); `scratch` is a directory for
// the file calls.
PlatformShare time_platform_calls(const RequestShape& shape, const std::wstring& store_key,
                                  const std::filesystem::path& scratch);

// The key-storage stand-in's own RSA arithmetic on a 3,072-bit key, when it
// is linked in: milliseconds of one private and one public operation.
struct StandinArithmetic {
  bool measured = false;
  double private_op = 0;
  double public_op = 0;
};
StandinArithmetic time_standin_arithmetic();

}  // namespace storage_bench
