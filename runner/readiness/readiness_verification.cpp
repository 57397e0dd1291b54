#include "readiness_verification.h"

#include <exception>
#include <mutex>

#include "canonical_receipt.h"
#include "install_paths.h"
#include "install_probes.h"
#include "keyring.h"
#include "receipt_signature.h"
#include "sha256.h"
#include "signature_form.h"

namespace zolmen::readiness {
namespace {

std::mutex& VerificationLock() {
  static std::mutex lock;
  return lock;
}

// The three readiness files, read in this order and closed in the reverse
// one (signature, receipt, keyring) when the verification ends.
struct ReadinessFiles {
  std::optional<PinnedFile> keyring;
  std::optional<PinnedFile> receipt;
  std::optional<PinnedFile> signature;
};

// Steps after the lock is taken; the files outlive this call in `files`.
std::optional<ReadinessReport> VerifyLocked(const ReadinessPinSet& pins, const InstallIdentity& identity,
                                            const InstallSystem& system, ReadinessFiles& files) {
  if (!IdentityMatchesPins(identity, pins) || !ProcessIsNotElevated(system)) return std::nullopt;
  const std::optional<std::wstring> install_folder = InstallFolderOf(identity.executable_path);
  if (!install_folder) return std::nullopt;
  const std::wstring folder = ReadinessFolderOf(*install_folder);
  if (!ProbeReadinessFolder(folder)) return std::nullopt;

  // All three reads are attempted, whatever the first ones gave.
  files.keyring = ReadPinnedFile(JoinPath(folder, kKeyringFileName), kKeyringSize, kKeyringSize, system);
  files.receipt = ReadPinnedFile(JoinPath(folder, kReceiptFileName), kMaxReceiptSize, 0, system);
  files.signature = ReadPinnedFile(JoinPath(folder, kSignatureFileName), kSignatureSize, kSignatureSize, system);
  if (!files.keyring || !files.receipt || !files.signature) return std::nullopt;

  if (Sha256Hex(files.keyring->content) != pins.keyring_sha256) return std::nullopt;
  const std::string receipt_digest = Sha256Hex(files.receipt->content);
  if (receipt_digest != pins.receipt_sha256) return std::nullopt;
  const std::optional<KeyringRecord> record = ParseKeyring(files.keyring->content, pins);
  if (!record) return std::nullopt;
  if (!ReceiptMatches(BuildCanonicalReceipt(pins, identity), files.receipt->content)) return std::nullopt;
  if (!VerifyReceiptSignature(*record, files.receipt->content, files.signature->content)) return std::nullopt;
  if (!ProbeSqlcipherModule(identity, pins, system)) return std::nullopt;
  // Nothing may have joined the three files while they were examined.
  if (!ListsExactlyReadinessFiles(folder)) return std::nullopt;

  ReadinessReport report;
  report.receipt_sha256 = pins.receipt_sha256;
  report.source_commit = pins.source_commit;
  report.source_tree = pins.source_tree;
  report.toolchain_manifest_sha256 = pins.toolchain_manifest_sha256;
  report.sqlcipher_dll_sha256 = pins.sqlcipher_dll_sha256;
  report.harness_executable_sha256 = pins.harness_executable_sha256;
  report.signer_key_sha256 = record->signer_key_sha256;
  return report;
}

}  // namespace

std::vector<std::uint8_t> BuildCanonicalReceipt(const ReadinessPinSet& pins, const InstallIdentity& identity) {
  if (!IdentityMatchesPins(identity, pins)) return {};
  return WriteCanonicalReceipt(pins, identity);
}

std::optional<ReadinessReport> VerifyReadiness(const ReadinessPinSet& pins, const InstallSystem& system) noexcept {
  // A failed allocation anywhere below is one more failed check; the
  // handles and the lock are released on the way out.
  try {
    if (!PinSetIsComplete(pins)) return std::nullopt;
    const std::optional<InstallIdentity> identity = ReadInstallIdentity(system);
    if (!identity) return std::nullopt;

    std::lock_guard<std::mutex> hold(VerificationLock());
    ReadinessFiles files;
    std::optional<ReadinessReport> report = VerifyLocked(pins, *identity, system, files);
    files.signature.reset();
    files.receipt.reset();
    files.keyring.reset();
    return report;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace zolmen::readiness
