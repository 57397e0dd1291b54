// zolmen_release: attests a release for the readiness check of ZOLMEN.exe.
//
//   zolmen_release create-key KEY_FILE
//       Writes a new P-256 signing key (its CNG private blob); never
//       overwrites a file.
//   zolmen_release attest PINS_IN KEY_FILE READINESS_FOLDER PINS_OUT
//       PINS_IN holds every pin but keyring_sha256, signer_key_sha256 and
//       receipt_sha256. Writes "keyring.bin", "receipt.json" and
//       "receipt.sig" into READINESS_FOLDER (created when missing) and the
//       completed pin file PINS_OUT for ZOLMEN_READINESS_PIN_FILE.
//   zolmen_release verify PINS READINESS_FOLDER
//       Checks the three files against a completed pin file as the host
//       does (digests, keyring, canonical receipt, signature).
// Exit code 0 on success; a failure is described on stderr.
#include <windows.h>

#include <zolmen/secure_bytes.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "canonical_receipt.h"
#include "install_paths.h"
#include "install_probes.h"
#include "keyring.h"
#include "pin_file.h"
#include "receipt_signature.h"
#include "release_attestation.h"
#include "release_signing.h"
#include "sha256.h"

namespace {

using zolmen::SecureBytes;
using Bytes = std::vector<std::uint8_t>;

constexpr char kSignatureDependentPins[] = "keyring_sha256,signer_key_sha256,receipt_sha256";

int Fail(const std::string& what) {
  std::fprintf(stderr, "zolmen_release: %s\n", what.c_str());
  return 1;
}

template <typename Container>
bool ReadWhole(const std::wstring& path, Container& out) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

template <typename Container>
bool WriteWhole(const std::wstring& path, const Container& data) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  return static_cast<bool>(out);
}

std::optional<zolmen::release::PinFileResult> ReadPins(const std::wstring& path, const char* optional_fields) {
  std::string text;
  if (!ReadWhole(path, text)) return std::nullopt;
  return zolmen::release::ParsePinFile(text, optional_fields);
}

int CreateKey(const std::wstring& key_path) {
  if (::GetFileAttributesW(key_path.c_str()) != INVALID_FILE_ATTRIBUTES) return Fail("the key file exists already");
  const SecureBytes key = zolmen::release::CreateSigningKey();
  if (key.empty()) return Fail("key generation failed");
  if (!WriteWhole(key_path, key)) return Fail("cannot write the key file");
  return 0;
}

int Attest(const std::wstring& pins_in, const std::wstring& key_path, const std::wstring& folder,
           const std::wstring& pins_out) {
  const auto pins = ReadPins(pins_in, kSignatureDependentPins);
  if (!pins) return Fail("cannot read the pin file");
  if (!pins->error.empty()) return Fail("pin file: " + pins->error);
  SecureBytes key;
  if (!ReadWhole(key_path, key)) return Fail("cannot read the key file");

  const zolmen::release::ReleaseAttestation release = zolmen::release::AttestRelease(pins->pins, key);
  if (!release.error.empty()) return Fail(release.error);
  ::CreateDirectoryW(folder.c_str(), nullptr);
  using zolmen::readiness::JoinPath;
  if (!WriteWhole(JoinPath(folder, zolmen::readiness::kKeyringFileName), release.keyring) ||
      !WriteWhole(JoinPath(folder, zolmen::readiness::kReceiptFileName), release.receipt) ||
      !WriteWhole(JoinPath(folder, zolmen::readiness::kSignatureFileName), release.signature)) {
    return Fail("cannot write the readiness files");
  }
  if (!WriteWhole(pins_out, zolmen::release::FormatPinFile(release.pins))) return Fail("cannot write the pin file");
  return 0;
}

int Verify(const std::wstring& pins_path, const std::wstring& folder) {
  const auto pins = ReadPins(pins_path, "");
  if (!pins) return Fail("cannot read the pin file");
  if (!pins->error.empty()) return Fail("pin file: " + pins->error);
  if (!zolmen::readiness::PinSetIsComplete(pins->pins)) return Fail("the pin set is not complete");
  using zolmen::readiness::JoinPath;
  Bytes keyring;
  Bytes receipt;
  Bytes signature;
  if (!ReadWhole(JoinPath(folder, zolmen::readiness::kKeyringFileName), keyring) ||
      !ReadWhole(JoinPath(folder, zolmen::readiness::kReceiptFileName), receipt) ||
      !ReadWhole(JoinPath(folder, zolmen::readiness::kSignatureFileName), signature)) {
    return Fail("cannot read the readiness files");
  }
  if (zolmen::readiness::Sha256Hex(keyring) != pins->pins.keyring_sha256) return Fail("keyring digest differs");
  if (zolmen::readiness::Sha256Hex(receipt) != pins->pins.receipt_sha256) return Fail("receipt digest differs");
  const auto record = zolmen::readiness::ParseKeyring(keyring, pins->pins);
  if (!record) return Fail("keyring refused");
  const auto identity = zolmen::release::PinnedIdentity(pins->pins);
  if (!zolmen::readiness::ReceiptMatches(zolmen::readiness::WriteCanonicalReceipt(pins->pins, identity), receipt)) {
    return Fail("receipt is not the canonical text");
  }
  if (!zolmen::readiness::VerifyReceiptSignature(*record, receipt, signature)) return Fail("signature refused");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"create-key" && argc == 3) return CreateKey(argv[2]);
  if (command == L"attest" && argc == 6) return Attest(argv[2], argv[3], argv[4], argv[5]);
  if (command == L"verify" && argc == 4) return Verify(argv[2], argv[3]);
  return Fail("usage: create-key KEY | attest PINS_IN KEY READINESS_FOLDER PINS_OUT | verify PINS READINESS_FOLDER");
}
