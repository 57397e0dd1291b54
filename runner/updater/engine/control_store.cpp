/*
 * Keeps the control record in a private per-user folder, DPAPI-protected under a fixed description
 * and entropy. Files are replaced whole through temporaries named after each file's stem. Prepare
 * resolves and creates the folder, Lock takes the mutex shared across processes, and Load and
 * Store read and write the record. The last protected bytes and their record are cached, so an
 * unchanged file is not unprotected or decoded again.
 */
#include "updater/engine/control_store.h"

#include <new>
#include <string_view>

#include "files/private_directory.h"
#include "files/user_data_protection.h"
#include "files/whole_file.h"

namespace zolmen::windows_updater::engine {
namespace {

constexpr wchar_t kDescription[] = L"ZOLMEN Windows updater control v2";
// Data-protection entropy: a blob made for any other purpose does not open
// as a control record.
constexpr char kEntropyLabel[] = "ZOLMEN_WINDOWS_UPDATER_CONTROL_2";
constexpr std::size_t kEntropySize = sizeof kEntropyLabel - 1;  // no terminator
static_assert(kEntropySize == 32);

constexpr wchar_t kStoreFolder[] = L"WindowsWebsiteUpdater";
// Load refuses a larger protected file, and Store refuses to write either a plaintext or a
// protected blob beyond these bounds.
constexpr std::size_t kMaxControlFileSize = 64 * 1024;
constexpr std::size_t kMaxPlainSize = 32 * 1024;

// Temporary files of replacements: "<stem>.<hex>.tmp".
constexpr std::wstring_view kControlStem = L"control-v2";
constexpr std::wstring_view kManifestStem = L"manifest-v2";

files::ProtectionLabels Labels() noexcept {
  return files::ProtectionLabels{kDescription, reinterpret_cast<const std::uint8_t*>(kEntropyLabel), kEntropySize};
}

// The name up to its first dot: "manifest-v2.json" gives "manifest-v2", the stem its temporaries
// use. A name with no dot is its own stem.
std::wstring StemOf(const wchar_t* name) {
  std::wstring stem(name);
  const std::size_t dot = stem.find(L'.');
  return dot == std::wstring::npos ? stem : stem.substr(0, dot);
}

}  // namespace

ControlStore::ControlStore(std::wstring directory)
    : directory_(std::move(directory)), mutex_(::CreateMutexW(nullptr, FALSE, kStoreMutexName)) {}

// Success is remembered, so later calls return at once. A failed attempt is tried again on the
// next call, and an empty directory is resolved to the vendor folder.
bool ControlStore::Prepare() noexcept {
  if (prepared_) return true;
  try {
    if (directory_.empty()) directory_ = files::VendorFolder(kStoreFolder);
    const std::wstring descriptor = files::CurrentUserPrivateDescriptor();
    if (directory_.empty() || descriptor.empty()) return false;
    prepared_ = files::PreparePrivateDirectory(directory_, descriptor.c_str());
  } catch (const std::bad_alloc&) {
    return false;
  }
  return prepared_;
}

std::wstring ControlStore::File(const wchar_t* name) const { return directory_ + L"\\" + name; }

unique_store_lock ControlStore::Lock(DWORD timeout_ms) const noexcept {
  // When the mutex could not be created, every lock fails rather than letting callers go on
  // unlocked.
  if (!mutex_) return unique_store_lock();
  const DWORD waited = ::WaitForSingleObject(mutex_.get(), timeout_ms);
  // WAIT_ABANDONED still gives this thread ownership, so it counts as taken.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return unique_store_lock();
  return unique_store_lock(mutex_.get());
}

// If copying the record runs out of memory, the cached blob is cleared, so those bytes can never
// be matched to a record they did not produce.
void ControlStore::Remember(SecureBytes&& blob, const ControlRecord& record) noexcept {
  try {
    known_record_ = record;
    known_blob_ = std::move(blob);
  } catch (const std::bad_alloc&) {
    known_blob_.clear();
  }
}

ControlLoad ControlStore::Load(ControlRecord& record) noexcept {
  record = ControlRecord{};
  SecureBytes plain;
  SecureBytes blob;
  try {
    plain.reserve(kMaxPlainSize);
    switch (files::ReadWholeFile(File(kControlFileName), kMaxControlFileSize, blob)) {
      case files::ReadStatus::absent:
        return ControlLoad::absent;
      case files::ReadStatus::unavailable:
        return ControlLoad::unavailable;
      case files::ReadStatus::refused:
        // A file the reader refuses is reported as corrupt, not as missing.
        return ControlLoad::corrupt;
      case files::ReadStatus::read:
        break;
    }
  } catch (const std::bad_alloc&) {
    return ControlLoad::unavailable;
  }
  // The cached record is used only for byte-identical contents; an empty cache never matches.
  if (!known_blob_.empty() && blob == known_blob_) {
    try {
      record = known_record_;
      return ControlLoad::loaded;
    } catch (const std::bad_alloc&) {
      record = ControlRecord{};
      return ControlLoad::unavailable;
    }
  }
  // Unprotect and decode failures both count as corrupt. Only a successful decode updates the
  // cache.
  if (!files::UnprotectForUser(blob.data(), blob.size(), Labels(), plain)) return ControlLoad::corrupt;
  if (!DecodeControlRecord(plain.data(), plain.size(), record)) return ControlLoad::corrupt;
  Remember(std::move(blob), record);
  return ControlLoad::loaded;
}

bool ControlStore::Store(const ControlRecord& record) noexcept {
  SecureBytes plain;
  SecureBytes blob;
  // The record is encoded and protected before the file is touched, so a rule break or an
  // oversized result leaves the stored file as it was.
  if (!EncodeControlRecord(record, plain) || plain.size() > kMaxPlainSize) return false;
  if (!files::ProtectForUser(plain.data(), plain.size(), Labels(), blob) || blob.size() > kMaxControlFileSize) {
    return false;
  }
  bool stored = false;
  try {
    stored = files::ReplaceWholeFile(directory_, kControlStem, File(kControlFileName), blob.data(), blob.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The cache follows the file only when the replacement succeeded.
  if (stored) Remember(std::move(blob), record);
  return stored;
}

bool ControlStore::StoreFile(const wchar_t* name, const std::uint8_t* data, std::size_t size) const noexcept {
  try {
    return files::ReplaceWholeFile(directory_, StemOf(name), File(name), data, size);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Both the control record's and the manifest's leftover temporaries are swept.
void ControlStore::RemoveLeftOverTemporaries() const noexcept {
  files::RemoveLeftOverTemporaries(directory_, kControlStem);
  files::RemoveLeftOverTemporaries(directory_, kManifestStem);
}

}  // namespace zolmen::windows_updater::engine
