#pragma once
// The checks of a downloaded package file against what its release says,
// shared by the private and the public profile: the identity in its
// manifest, the SHA-256 of its signer's and its timestamp countersigner's
// certificates, and the system's trust check. The file's size and digest
// are the caller's to check (the private profile hashes while it
// downloads).
#include <string>

#include "updater/update_records.h"

namespace zolmen::windows_updater::engine {

struct ExpectedPackage {
  UpdateText name;
  UpdateText publisher;
  UpdateText version;
  UpdateText full_name;
  UpdateText certificate_sha256;
  UpdateText timestamp_certificate_sha256;
};

// 0, or the first failing check's code: 11 ("package_identity") for the
// identity (architecture x64 included), 12 ("authenticode") for the signer
// or the trust check, 13 ("timestamp") for the timestamp countersigner; a
// package that cannot be read answers as its reader says.
[[nodiscard]] Result CheckPackageFile(const std::wstring& path, const ExpectedPackage& expected) noexcept;

}  // namespace zolmen::windows_updater::engine
