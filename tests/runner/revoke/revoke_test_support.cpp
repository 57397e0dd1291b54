/*
 * Implements the revoke test helpers: scratch state directories and probes of whether they can
 * hold files, fixed secret blocks, and provisioning and authorisation of the one test binding. It
 * also gives raw file and record access that bypasses the store where a test needs it. Each of the
 * two usability probes builds a throwaway directory once per process and caches the answer in a
 * function-local static. StateDirectory's constructor consults the owner-only probe, which builds
 * a by_the_core directory; that kind returns early, so the probe never re-enters itself.
 */
#include "revoke_test_support.h"

#include <gtest/gtest.h>
#include <zolmen/secure_bytes.h>

#include <algorithm>
#include <atomic>

#include "files/private_directory.h"
#include "revoke/provisioning/revoke_provisioning.h"
#include "revoke/revoke_crypto.h"
#include "revoke/revoke_state_protection.h"
#include "revoke/revoke_state_store.h"

namespace zolmen::revoke::testing {

namespace {

bool CanHoldFiles(const StateDirectory& directory) {
  // CREATE_NEW with delete-on-close means the probe fails if the file cannot be made, and leaves
  // nothing behind once closed.
  const HANDLE file = ::CreateFileW(directory.File(L"probe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}

// Whether a state directory of this kind, once the core has prepared it, can
// hold files here.
bool PreparedDirectoryHoldsFiles(Creation creation) {
  const StateDirectory probe(creation);
  return RevokeStateStore(probe.path()).PrepareDirectory() && CanHoldFiles(probe);
}

}  // namespace

StateDirectory::StateDirectory(Creation creation) : ScratchFolder(L"zolmen-revoke-") {
  // For by_the_core, or on a platform where the core's list works, creating the directory is left
  // to the core's PrepareDirectory.
  if (creation == Creation::by_the_core || OwnerOnlyDirectoriesUsable()) return;
  // Full access for this user and SYSTEM: the list the platform can keep.
  const std::wstring descriptor = files::CurrentUserPrivateDescriptor();
  // An empty descriptor or a failed preparation leaves the path to the core as usual, and the
  // property is not recorded.
  if (!descriptor.empty() && files::PreparePrivateDirectory(path(), descriptor.c_str())) {
    ::testing::Test::RecordProperty("adapted", kTestMadeDirectory);
  }
}

bool OwnerOnlyDirectoriesUsable() {
  static const bool usable = PreparedDirectoryHoldsFiles(Creation::by_the_core);
  return usable;
}

bool StateDirectoriesUsable() {
  static const bool usable = PreparedDirectoryHoldsFiles(Creation::usable_here);
  return usable;
}

SecretBlock Block(std::uint8_t fill) {
  SecretBlock block;
  // fill + i wraps modulo 256, so a fill above 0xE0 wraps within the block.
  for (std::size_t i = 0; i < block.size(); ++i) block.data()[i] = static_cast<std::uint8_t>(fill + i);
  return block;
}

SecretBlock BindingKey() { return Block(1); }

bool Provision(const StateDirectory& directory) {
  return ProvisionBinding(directory.path(), kIncarnation, BindingKey(), kAccount, kDevice);
}

AuthorizationEntry Authorization(std::uint64_t revision, const SecretBlock& handle, const SecretBlock& value) {
  AuthorizationEntry entry;
  entry.account = SecretText(std::string(kAccount));
  entry.device = SecretText(std::string(kDevice));
  entry.binding_incarnation = kIncarnation;
  entry.native_revision = revision;
  entry.authorization_handle = handle;
  entry.authorization_value = value;
  return entry;
}

AcquireResult AcquireWith(RevokeAuthorityCore& core, std::uint64_t revision, const SecretBlock& value) {
  SecretBlock handle;
  // A failed random handle or registration returns a default AcquireResult without calling
  // Acquire.
  if (!NewRandomBlock(handle) || !core.RegisterAuthorization(Authorization(revision, handle, value))) {
    return AcquireResult{};
  }
  return core.Acquire(kAccount, kDevice, kIncarnation, revision, handle);
}

std::vector<std::uint8_t> ReadFileBytes(const std::wstring& path) {
  std::vector<std::uint8_t> bytes;
  // Shares read, write and delete so the read does not block the store's own replacement. A file
  // that cannot be opened returns empty, just like an empty one.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  std::uint8_t chunk[4096];
  DWORD read = 0;
  // Reads 4096 bytes at a time until a read fails or returns zero at end of file.
  while (::ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0)
    bytes.insert(bytes.end(), chunk, chunk + read);
  ::CloseHandle(file);
  return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  // CREATE_ALWAYS replaces any earlier content; success needs every byte written.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  ::CloseHandle(file);
  return ok;
}

bool ReadRecord(const StateDirectory& directory, StateRecord& out) {
  return RevokeStateStore(directory.path()).LoadState(out) == LoadStatus::loaded;
}

bool WriteProtectedPlaintext(const StateDirectory& directory, const std::vector<std::uint8_t>& plain) {
  SecureBytes blob;
  // Uses the store's own protection so that the plaintext reaches the decoder on load.
  if (!ProtectState(plain.data(), plain.size(), blob)) return false;
  return WriteFileBytes(directory.StateFile(), std::vector<std::uint8_t>(blob.begin(), blob.end()));
}

std::vector<std::uint8_t> EncodedRecord(const StateRecord& record) {
  std::uint8_t bytes[kStateRecordSize];
  // A record the encoder refuses yields an empty vector, which the callers' size assertions catch.
  if (!EncodeStateRecord(record, bytes)) return {};
  return std::vector<std::uint8_t>(bytes, bytes + kStateRecordSize);
}

}  // namespace zolmen::revoke::testing
