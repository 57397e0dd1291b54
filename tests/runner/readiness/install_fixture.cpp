#include "install_fixture.h"

#include <windows.h>

#include <fstream>
#include <iterator>

#include "install_paths.h"
#include "install_probes.h"
#include "release_attestation.h"
#include "release_configuration.h"
#include "sha256.h"
#include "test_pins.h"

namespace zolmen::readiness::test {

// A file that cannot be opened gives an empty vector, because the failed stream's iterator equals
// the end iterator at once; callers treat empty as missing.
Bytes ReadBytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates any existing file, so an empty vector leaves an empty file, which is how the engine
// placeholders are made.
bool WriteBytes(const std::wstring& path, const Bytes& bytes) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close() so that a failed open, write or final flush all report false.
  return static_cast<bool>(out);
}

// Depth first: each folder's files and sub-folders go before the folder itself, because
// RemoveDirectoryW only removes an empty folder. Failures are ignored, and a missing path ends in
// a failed RemoveDirectoryW and nothing else.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry{};
  const HANDLE find = ::FindFirstFileW(JoinPath(path, L"*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // The find listing includes the folder itself and its parent; recursing into either would
      // climb out of the tree.
      if (name == L"." || name == L"..") continue;
      const std::wstring child = JoinPath(path, name);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(path.c_str());
}

// The pins are the only field set; everything else keeps ReleaseConfiguration's defaults, and the
// text is whatever WriteReleaseConfiguration produces.
bool WriteConfigurationFile(const std::wstring& path, const ReadinessPinSet& pins) {
  release::ReleaseConfiguration configuration;
  configuration.pins = pins;
  const std::string text = release::WriteReleaseConfiguration(configuration);
  return WriteBytes(path, Bytes(text.begin(), text.end()));
}

ReadinessPinSet BuildInstallation(const std::wstring& root, const InstallationParts& parts,
                                  const SecureBytes& signing_key) {
  // Starts from nothing, so files from an earlier build, or an earlier test with the same root,
  // cannot leak into this one.
  RemoveTree(root);
  // Parents come before children because CreateDirectoryW makes one level at a time.
  for (const wchar_t* folder : {L"", L"readiness", L"readiness\\windows-matrix-v2"}) {
    ::CreateDirectoryW(JoinPath(root, folder).c_str(), nullptr);
  }
  // Each later step joins `placed` with &&, so after the first failure the remaining copies and
  // writes are skipped, but the result still turns into empty pins.
  bool placed = ::CopyFileW(parts.program.c_str(), JoinPath(root, parts.executable_name).c_str(), FALSE) != FALSE;
  if (parts.engine == EngineFiles::placed) {
    // Dereferences the optional unchecked: the program path must lie in a folder.
    const std::wstring bin = *InstallFolderOf(parts.program);
    ::CreateDirectoryW(JoinPath(root, L"data").c_str(), nullptr);
    ::CreateDirectoryW(JoinPath(root, L"data\\flutter_assets").c_str(), nullptr);
    placed = placed && ::CopyFileW(JoinPath(bin, L"flutter_windows.dll").c_str(),
                                   JoinPath(root, L"flutter_windows.dll").c_str(), FALSE);
    // Empty files under the data folder's names; only their presence is provided.
    for (const wchar_t* placeholder : {L"data\\icudtl.dat", L"data\\app.so"}) {
      placed = placed && WriteBytes(JoinPath(root, placeholder), {});
    }
  }
  Bytes library = ReadBytes(parts.library);
  // Resizing pads with zero bytes. Any size below the file's own would cut it instead.
  if (parts.library_size != 0) library.resize(static_cast<std::size_t>(parts.library_size), 0);
  // An empty library, such as one read from a missing source, counts as a failure.
  placed = placed && !library.empty() && WriteBytes(JoinPath(root, L"sqlite3.dll"), library);

  ReadinessPinSet pins = CompletePins();
  // Both library pins take the digest of the bytes just written, padding included, so a padded
  // library is the pinned one.
  pins.sqlcipher_dll_sha256 = pins.sqlcipher_module_sha256 = Sha256Hex(library);
  const release::ReleaseAttestation attestation = release::AttestRelease(pins, signing_key);
  const std::wstring folder = ReadinessFolderOf(root);
  // The attestation's own pins are written, not the input pins, since the configuration must match
  // the files it signed.
  placed = placed && attestation.error.empty() && WriteBytes(JoinPath(folder, kKeyringFileName), attestation.keyring) &&
           WriteBytes(JoinPath(folder, kReceiptFileName), attestation.receipt) &&
           WriteBytes(JoinPath(folder, kSignatureFileName), attestation.signature) &&
           WriteConfigurationFile(JoinPath(root, kConfigurationFileName), attestation.pins);
  // Default pins stand for failure; the header describes them as having `enabled` false.
  if (!placed) return ReadinessPinSet{};
  return attestation.pins;
}

}  // namespace zolmen::readiness::test
