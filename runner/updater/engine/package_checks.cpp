/*
 * Compares what a package file reports about itself with what its release expects. The first
 * mismatch's code is returned, and only a fully matching package goes on to the system's trust
 * check.
 */
#include "updater/engine/package_checks.h"

#include "updater/engine/package_facts.h"
#include "updater/engine/package_trust.h"

namespace zolmen::windows_updater::engine {

Result CheckPackageFile(const std::wstring& path, const ExpectedPackage& expected) noexcept {
  PackageFacts facts;
  const Result read = ReadPackageFacts(path, facts);
  if (!read.ok()) return read;
  // The architecture is fixed to "x64" and not taken from the expected record, so any other build
  // fails identity even when every other field matches.
  if (facts.name != expected.name || facts.publisher != expected.publisher || facts.version != expected.version ||
      facts.architecture != L"x64" || facts.full_name != expected.full_name) {
    return Result{result_code::kPackageIdentity};
  }
  if (facts.signer_certificate_sha256 != expected.certificate_sha256) return Result{result_code::kAuthenticode};
  if (facts.timestamp_certificate_sha256 != expected.timestamp_certificate_sha256) {
    return Result{result_code::kTimestamp};
  }
  return CheckPackageTrust(path);
}

}  // namespace zolmen::windows_updater::engine
