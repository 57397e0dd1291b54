// zolmen_release: checks a release configuration and attests a release for
// the readiness check of ZOLMEN.exe.
//
//   zolmen_release create-key KEY_FILE
//       Writes a new P-256 signing key (its CNG private blob) into a new
//       file; never writes over an existing one.
//   zolmen_release check CONFIGURATION...
//       Applies the configure step's rules to each configuration and prints
//       "<file>: ok" or the first broken rule, naming the field.
//   zolmen_release attest CONFIGURATION_IN KEY_FILE READINESS_FOLDER CONFIGURATION_OUT
//       CONFIGURATION_IN holds every field but keyring_sha256,
//       signer_key_sha256 and receipt_sha256. Writes "keyring.bin",
//       "receipt.json" and "receipt.sig" into READINESS_FOLDER (created when
//       missing) and CONFIGURATION_OUT: the input with the three pins added,
//       for ZOLMEN_RELEASE_CONFIGURATION.
//   zolmen_release verify CONFIGURATION READINESS_FOLDER [SQLITE3_DLL]
//       Checks an installation against a completed configuration as the host
//       does: the folder holds exactly the three files, their digests, the
//       keyring, the canonical receipt and the signature match, and so does
//       the digest of SQLITE3_DLL (default: "sqlite3.dll" two folders up from
//       READINESS_FOLDER, where the host looks).
// Exit code 0 on success; a failure is described on stderr.
#include <windows.h>

#include <zolmen/secure_bytes.h>
#include <zolmen/unique_handle.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "files/whole_file.h"
#include "install_paths.h"
#include "install_probes.h"
#include "key_file.h"
#include "release_attestation.h"
#include "release_configuration.h"
#include "release_signing.h"
#include "release_verification.h"

namespace {

using zolmen::SecureBytes;
using zolmen::release::Completion;
using zolmen::release::ConfigurationResult;

// Far above any configuration, and a bound on what is read.
constexpr std::size_t kMaxConfigurationSize = 1024 * 1024;

int Fail(const std::string& what) {
  std::fprintf(stderr, "zolmen_release: %s\n", what.c_str());
  return 1;
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (const wchar_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

std::optional<std::string> ReadText(const std::wstring& path) {
  SecureBytes bytes;
  const zolmen::files::ReadStatus status = zolmen::files::ReadWholeFile(path, kMaxConfigurationSize, bytes);
  if (status == zolmen::files::ReadStatus::read) return std::string(bytes.begin(), bytes.end());
  // The whole-file reader refuses an empty file; to the rules it is empty
  // text, which they refuse by the first field it lacks.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (status == zolmen::files::ReadStatus::refused &&
      ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && data.nFileSizeHigh == 0 && data.nFileSizeLow == 0) {
    return std::string();
  }
  return std::nullopt;
}

template <typename Container>
bool WriteWhole(const std::wstring& path, const Container& data) {
  zolmen::unique_file file(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  const auto* at = reinterpret_cast<const std::uint8_t*>(data.data());
  std::size_t left = data.size();
  while (left > 0) {
    DWORD written = 0;
    if (!::WriteFile(file.get(), at, static_cast<DWORD>(left), &written, nullptr) || written == 0) return false;
    at += written;
    left -= written;
  }
  return ::CloseHandle(file.release()) != FALSE;
}

std::optional<ConfigurationResult> ReadConfiguration(const std::wstring& path, Completion completion) {
  const std::optional<std::string> text = ReadText(path);
  if (!text) return std::nullopt;
  return zolmen::release::ReadReleaseConfiguration(*text, completion);
}

int CreateKey(const std::wstring& key_path) {
  const SecureBytes key = zolmen::release::CreateSigningKey();
  if (key.empty()) return Fail("key generation failed");
  switch (zolmen::release::WriteNewKeyFile(key_path, key)) {
    case zolmen::release::KeyFileWrite::written:
      return 0;
    case zolmen::release::KeyFileWrite::exists:
      return Fail("the key file exists already");
    case zolmen::release::KeyFileWrite::failed:
      break;
  }
  return Fail("cannot write the key file");
}

int Check(int count, wchar_t** paths) {
  int status = 0;
  for (int i = 0; i < count; ++i) {
    const std::string name = Narrow(paths[i]);
    const auto configuration = ReadConfiguration(paths[i], Completion::complete);
    if (!configuration) {
      status = Fail(name + ": cannot read the file");
    } else if (!configuration->error.empty()) {
      status = Fail(name + ": " + configuration->error);
    } else {
      std::printf("%s: ok\n", name.c_str());
      std::fflush(stdout);
    }
  }
  return status;
}

int Attest(const std::wstring& configuration_in, const std::wstring& key_path, const std::wstring& folder,
           const std::wstring& configuration_out) {
  const std::optional<std::string> text = ReadText(configuration_in);
  if (!text) return Fail("cannot read the configuration");
  const ConfigurationResult configuration =
      zolmen::release::ReadReleaseConfiguration(*text, Completion::awaiting_attestation);
  if (!configuration.error.empty()) return Fail("configuration: " + configuration.error);
  const std::optional<SecureBytes> key = zolmen::release::ReadKeyFile(key_path);
  if (!key) return Fail("cannot read the key file");

  const zolmen::release::ReleaseAttestation release =
      zolmen::release::AttestRelease(configuration.configuration.pins, *key);
  if (!release.error.empty()) return Fail(release.error);
  // The author's file with the computed pins added, read back through the
  // configure step's rules before anything is written.
  std::string completed = *text;
  if (!completed.empty() && completed.back() != '\n') completed.push_back('\n');
  completed += "# Written by zolmen_release attest.\n" + zolmen::release::AttestedPinLines(release.pins);
  const ConfigurationResult check = zolmen::release::ReadReleaseConfiguration(completed);
  if (!check.error.empty()) return Fail("completed configuration: " + check.error);

  ::CreateDirectoryW(folder.c_str(), nullptr);
  using zolmen::readiness::JoinPath;
  if (!WriteWhole(JoinPath(folder, zolmen::readiness::kKeyringFileName), release.keyring) ||
      !WriteWhole(JoinPath(folder, zolmen::readiness::kReceiptFileName), release.receipt) ||
      !WriteWhole(JoinPath(folder, zolmen::readiness::kSignatureFileName), release.signature)) {
    return Fail("cannot write the readiness files");
  }
  if (!WriteWhole(configuration_out, completed)) return Fail("cannot write the completed configuration");
  return 0;
}

int Verify(const std::wstring& configuration_path, const std::wstring& folder, const std::wstring& library) {
  const auto configuration = ReadConfiguration(configuration_path, Completion::complete);
  if (!configuration) return Fail("cannot read the configuration");
  if (!configuration->error.empty()) return Fail("configuration: " + configuration->error);
  const std::string error =
      zolmen::release::VerifyRelease(configuration->configuration.pins, folder,
                                     library.empty() ? zolmen::release::LibraryBesideReadinessFolder(folder) : library);
  return error.empty() ? 0 : Fail(error);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"create-key" && argc == 3) return CreateKey(argv[2]);
  if (command == L"check" && argc >= 3) return Check(argc - 2, argv + 2);
  if (command == L"attest" && argc == 6) return Attest(argv[2], argv[3], argv[4], argv[5]);
  if (command == L"verify" && (argc == 4 || argc == 5)) return Verify(argv[2], argv[3], argc == 5 ? argv[4] : L"");
  return Fail(
      "usage: create-key KEY | check CONFIGURATION... | "
      "attest CONFIGURATION_IN KEY READINESS_FOLDER CONFIGURATION_OUT | "
      "verify CONFIGURATION READINESS_FOLDER [SQLITE3_DLL]");
}
