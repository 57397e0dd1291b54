/*
 * Checks an installed release against its pins in a fixed order and reports the first failure as
 * text. VerifyRelease strips trailing separators and probes that the readiness folder holds only
 * the three expected files. It then reads each file with a size bound, compares digests, parses
 * the keyring, rebuilds the canonical receipt from the pins, checks the signature over the receipt
 * and finally hashes the library. LibraryBesideReadinessFolder shares WithoutTrailingSeparators
 * with it, so a folder given with a trailing separator is treated like the same folder without
 * one.
 */
#include "release_verification.h"

#include <zolmen/lower_hex.h>
#include <zolmen/secure_bytes.h>

#include <optional>
#include <vector>

#include "canonical_receipt.h"
#include "files/whole_file.h"
#include "install_paths.h"
#include "install_probes.h"
#include "keyring.h"
#include "receipt_signature.h"
#include "release_attestation.h"
#include "sha256.h"
#include "signature_form.h"

namespace zolmen::release {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A plain file of 1 to max_size bytes, and exactly exact_size when that is
// not 0.
std::optional<Bytes> ReadSized(const std::wstring& path, std::size_t max_size, std::size_t exact_size) {
  SecureBytes content;
  if (files::ReadWholeFile(path, max_size, content) != files::ReadStatus::read) return std::nullopt;
  if (exact_size != 0 && content.size() != exact_size) return std::nullopt;
  return Bytes(content.begin(), content.end());
}

std::wstring WithoutTrailingSeparators(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

}  // namespace

std::wstring LibraryBesideReadinessFolder(const std::wstring& readiness_folder) {
  // InstallFolderOf is applied twice, and either step failing gives an empty path.
  const std::optional<std::wstring> readiness = readiness::InstallFolderOf(WithoutTrailingSeparators(readiness_folder));
  if (!readiness) return {};
  const std::optional<std::wstring> install = readiness::InstallFolderOf(*readiness);
  if (!install) return {};
  return readiness::JoinPath(*install, L"sqlite3.dll");
}

std::string VerifyRelease(const readiness::ReadinessPinSet& pins, const std::wstring& readiness_folder,
                          const std::wstring& library) {
  using namespace readiness;
  // Completeness is checked first, so no later comparison runs against a pin left unset.
  if (!PinSetIsComplete(pins)) return "the pin set is not complete";
  const std::wstring folder = WithoutTrailingSeparators(readiness_folder);
  if (!ProbeReadinessFolder(folder)) {
    return "the readiness folder does not hold exactly receipt.json, receipt.sig and keyring.bin";
  }
  const std::optional<Bytes> keyring = ReadSized(JoinPath(folder, kKeyringFileName), kKeyringSize, kKeyringSize);
  // Only the receipt has no fixed size: passing 0 lets it be any length up to kMaxReceiptSize.
  const std::optional<Bytes> receipt = ReadSized(JoinPath(folder, kReceiptFileName), kMaxReceiptSize, 0);
  const std::optional<Bytes> signature =
      ReadSized(JoinPath(folder, kSignatureFileName), kSignatureSize, kSignatureSize);
  if (!keyring || !receipt || !signature) return "a readiness file cannot be read or has the wrong size";
  if (Sha256Hex(*keyring) != pins.keyring_sha256) return "keyring digest differs";
  if (Sha256Hex(*receipt) != pins.receipt_sha256) return "receipt digest differs";
  const std::optional<KeyringRecord> record = ParseKeyring(*keyring, pins);
  if (!record) return "keyring refused";
  // The receipt must equal the text rebuilt from the pins, so its whole content is fixed by them
  // before the signature is checked.
  if (!ReceiptMatches(WriteCanonicalReceipt(pins, PinnedIdentity(pins)), *receipt)) {
    return "receipt is not the canonical text";
  }
  if (!VerifyReceiptSignature(*record, *receipt, *signature)) return "signature refused";

  SecureBytes module;
  // An empty library path, which LibraryBesideReadinessFolder returns on failure, is reported as
  // unreadable.
  if (library.empty() || files::ReadWholeFile(library, kMaxModuleSize, module) != files::ReadStatus::read) {
    return "sqlite3.dll cannot be read";
  }
  std::uint8_t digest[kSha256Size] = {};
  // The digest is compared as lowercase hex, so the pin must be lowercase to match.
  if (!Sha256(module.data(), module.size(), digest) || LowerHex(digest, sizeof(digest)) != pins.sqlcipher_dll_sha256) {
    return "sqlite3.dll digest differs";
  }
  return {};
}

}  // namespace zolmen::release
