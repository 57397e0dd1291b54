// Whole verifications on real test installations: a folder with the program
// as "ZOLMEN.exe", the stand-in engine it needs, "sqlite3.dll", and the
// readiness files and release configuration written by the release tool's
// library. The program runs in its own process (the identity is its own
// executable); only the package identity, the token's elevation and the
// stream listing come from the packaged test system. Each case changes one thing.
#include <windows.h>

#include <gtest/gtest.h>
#include <standin_channel_client.h>

#include <functional>
#include <string>
#include <vector>

#include "install_fixture.h"
#include "install_paths.h"
#include "install_probes.h"
#include "release_attestation.h"
#include "release_signing.h"
#include "sha256.h"
#include "signature_form.h"
#include "test_pins.h"
#include "window_test_support.h"

namespace zolmen::readiness {
namespace {

using flutter::EncodableMap;
using flutter::EncodableValue;
using flutter_standin::ChannelReply;
using flutter_standin::ReplyKind;
using test::Bytes;
using test::ReadBytes;
using test::RemoveTree;
using test::WriteBytes;

// Both program builds are taken from bin/; the second is a build with another version, refused in
// the last test.
constexpr wchar_t kProgram[] = L"readiness_installed_program.exe";
constexpr wchar_t kProgramVersion420[] = L"readiness_installed_program_420.exe";
// 67,108,864 bytes: a library padded to exactly this size passes, and one byte more is refused.
constexpr std::uint64_t kSixtyFourMiB = 64ull * 1024 * 1024;

// One test installation under bin/readiness-installs/<name>.
class Installation {
 public:
  // The defaults give the complete installation; each test case replaces at most the fields it
  // needs.
  struct Options {
    const wchar_t* program = kProgram;
    const wchar_t* executable_name = L"ZOLMEN.exe";
    const wchar_t* library = L"sqlite3.dll";  // from bin/
    std::uint64_t library_size = 0;           // padded with zeros up to this size when not 0
  };

  // Keeps only a reference to the key, so the key must outlive the Installation; the suite's key
  // does.
  Installation(const std::wstring& name, const SecureBytes& key, const Options& options)
      : key_(key), root_(JoinPath(JoinPath(test_support::BinFolder(), L"readiness-installs"), name)) {
    const std::wstring bin = test_support::BinFolder();
    ::CreateDirectoryW(JoinPath(bin, L"readiness-installs").c_str(), nullptr);
    executable_ = JoinPath(root_, options.executable_name);
    pins_ = test::BuildInstallation(root_,
                                    {JoinPath(bin, options.program), options.executable_name,
                                     JoinPath(bin, options.library), options.library_size, test::EngineFiles::placed},
                                    key_);
    // A failed build shows up as disabled pins; the test goes on, and its later Ask gives the real
    // failure.
    EXPECT_TRUE(pins_.enabled) << "the installation could not be built";
  }

  // Removes the folder even when an expectation failed, so the next installation with the same
  // name starts clean.
  ~Installation() { RemoveTree(root_); }

  std::wstring Path(const std::wstring& relative) const { return JoinPath(root_, relative); }
  std::wstring Readiness(const std::wstring& name) const { return JoinPath(ReadinessFolderOf(root_), name); }
  const ReadinessPinSet& pins() const { return pins_; }
  const SecureBytes& key() const { return key_; }

  // Writes the files and the release configuration of an attestation.
  void Place(const release::ReleaseAttestation& attestation) {
    // An ASSERT here leaves only this helper, not the calling test, which then goes on to Ask.
    ASSERT_TRUE(WriteBytes(Readiness(kKeyringFileName), attestation.keyring));
    ASSERT_TRUE(WriteBytes(Readiness(kReceiptFileName), attestation.receipt));
    ASSERT_TRUE(WriteBytes(Readiness(kSignatureFileName), attestation.signature));
    ASSERT_TRUE(test::WriteConfigurationFile(Path(test::kConfigurationFileName), attestation.pins));
  }

  // A keyring a check must refuse, with the pins and the receipt made to fit
  // it, so the keyring is the only fault.
  void PlaceKeyring(const Bytes& keyring) {
    // Starts from the installation's own pins, so everything except the keyring and what is
    // re-signed over it stays as built.
    ReadinessPinSet pins = pins_;
    pins.keyring_sha256 = Sha256Hex(keyring);
    // Makes a new receipt and signature over the given keyring and pins; the error must be empty
    // for the fault to lie in the keyring alone.
    const release::ReleaseAttestation signed_receipt = release::SignReceipt(pins, keyring, key_);
    ASSERT_EQ(signed_receipt.error, "");
    Place(signed_receipt);
  }

  // A receipt file other than the canonical text, pinned by its digest and
  // validly signed, so only the text check can refuse it.
  void PlaceReceipt(const Bytes& receipt) {
    ReadinessPinSet pins = pins_;
    // The receipt's new digest is pinned, and the receipt is signed with the suite key below, so
    // both the digest and the signature checks pass.
    pins.receipt_sha256 = Sha256Hex(receipt);
    ASSERT_TRUE(WriteBytes(Readiness(kReceiptFileName), receipt));
    // Dereferences the optional unchecked: signing must succeed.
    ASSERT_TRUE(WriteBytes(Readiness(kSignatureFileName), *release::SignLowForm(key_, receipt)));
    ASSERT_TRUE(test::WriteConfigurationFile(Path(test::kConfigurationFileName), pins));
  }

  ChannelReply Ask(const std::wstring& flags = L"") const {
    const std::wstring reply_path = Path(L"reply.bin");
    ::DeleteFileW(reply_path.c_str());
    // The program path is quoted as the first argument, and the configuration and reply path are
    // quoted too. The flags are appended as given, so a flag holding a path must bring its own
    // quotes.
    std::wstring command =
        L"\"" + executable_ + L"\" \"" + Path(test::kConfigurationFileName) + L"\" \"" + reply_path + L"\" " + flags;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // Runs in the installation root as its working folder, with a writable copy of the command
    // line, as CreateProcessW requires.
    if (!::CreateProcessW(executable_.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, root_.c_str(),
                          &startup, &process)) {
      ADD_FAILURE() << "the program did not start: " << ::GetLastError();
      // Returns an empty reply, which the callers' reply checks then fail on.
      return {};
    }
    // Waits up to 120 seconds.
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
    // Starts at 1, so a failed GetExitCodeProcess still fails the check; after a timeout the code
    // read is STILL_ACTIVE, which is also non-zero.
    DWORD exit_code = 1;
    ::GetExitCodeProcess(process.hProcess, &exit_code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    EXPECT_EQ(exit_code, 0u) << "2 to 5: no reply; 6: a pinned file could be changed or not read; 7: no change tried";
    // A missing reply file reads as no bytes.
    return flutter_standin::DecodeReply(ReadBytes(reply_path));
  }

 private:
  const SecureBytes& key_;
  std::wstring root_;
  std::wstring executable_;
  ReadinessPinSet pins_;
};

class ReadinessInstallTest : public ::testing::Test {
 protected:
  // One key serves every installation in the suite and outlives them, since each Installation
  // lives within a single test.
  static void SetUpTestSuite() { key_ = new SecureBytes(release::CreateSigningKey()); }
  static void TearDownTestSuite() {
    delete key_;
    key_ = nullptr;
  }
  static SecureBytes* key_;
};
SecureBytes* ReadinessInstallTest::key_ = nullptr;

// The channel answered successfully but gave no report: a refused installation shows up as null,
// not as an error.
void ExpectNull(const ChannelReply& reply) {
  EXPECT_EQ(reply.kind, ReplyKind::success);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(reply.value)) << "a report where none may be";
}

void ExpectFullReport(const ChannelReply& reply, const ReadinessPinSet& pins) {
  ASSERT_EQ(reply.kind, ReplyKind::success);
  const EncodableMap* map = std::get_if<EncodableMap>(&reply.value);
  ASSERT_NE(map, nullptr) << "no report";
  // 1 schema_version, 1 contract, 7 digests and 9 flags make the 18 entries, so the size check
  // leaves no room for extra keys.
  EXPECT_EQ(map->size(), 18u);
  const auto at = [map](const char* key) { return map->at(EncodableValue(std::string(key))); };
  EXPECT_EQ(at("schema_version"), EncodableValue(std::int32_t{2}));
  // The version must be a 32-bit integer, not merely equal to 2.
  EXPECT_TRUE(std::holds_alternative<std::int32_t>(at("schema_version")));
  EXPECT_EQ(at("contract"), EncodableValue(std::string("windows-matrix-storage-v2")));
  // Each pinned digest is compared with the pins the installation was built with.
  const std::pair<const char*, std::string> digests[] = {{"receipt_sha256", pins.receipt_sha256},
                                                         {"source_commit", pins.source_commit},
                                                         {"source_tree", pins.source_tree},
                                                         {"toolchain_manifest_sha256", pins.toolchain_manifest_sha256},
                                                         {"sqlcipher_dll_sha256", pins.sqlcipher_dll_sha256},
                                                         {"harness_executable_sha256", pins.harness_executable_sha256},
                                                         {"signer_key_sha256", pins.signer_key_sha256}};
  for (const auto& [key, value] : digests) EXPECT_EQ(at(key), EncodableValue(value)) << key;
  // Every one of the nine flags must be true in a full report.
  for (const char* key : {"external_signature_verified", "sqlcipher_harness_passed", "dpapi_harness_passed",
                          "lifecycle_harness_passed", "host_standard_user_passed", "reproducible_inputs_passed",
                          "win10_harness_passed", "win11_harness_passed", "production_authorized"}) {
    EXPECT_EQ(at(key), EncodableValue(true)) << key;
  }
}

// While the library is examined and while it loads, another program can
// read the three readiness files and the library but neither write nor
// delete them: the verification holds them open until it ends.
TEST_F(ReadinessInstallTest, ACompleteInstallationIsReportedUntilASignatureGoes) {
  Installation install(L"complete", *key_, {});
  ExpectFullReport(install.Ask(), install.pins());
  ExpectFullReport(install.Ask(L"--try-changes"), install.pins());
  ASSERT_TRUE(::DeleteFileW(install.Readiness(kSignatureFileName).c_str()));
  ExpectNull(install.Ask());
}

// The helpers that place a refused keyring or receipt keep everything else
// consistent: given the unchanged bytes, the installation still passes.
TEST_F(ReadinessInstallTest, TheFaultHelpersAloneChangeNothing) {
  Installation install(L"control", *key_, {});
  install.PlaceKeyring(ReadBytes(install.Readiness(kKeyringFileName)));
  ExpectFullReport(install.Ask(), install.pins());
  install.PlaceReceipt(ReadBytes(install.Readiness(kReceiptFileName)));
  ExpectFullReport(install.Ask(), install.pins());

  Installation largest(L"largest", *key_, {kProgram, L"ZOLMEN.exe", L"sqlite3.dll", kSixtyFourMiB});
  ExpectFullReport(largest.Ask(), largest.pins());
}

TEST_F(ReadinessInstallTest, EachFaultOfTheFolderOrItsFilesGivesNull) {
  struct Case {
    const char* what;
    std::function<void(Installation&)> fault;
    const wchar_t* flags;
  };
  // Changes one byte of the built keyring, then lets PlaceKeyring pin it and sign over it, so only
  // the keyring's contents are at fault.
  const auto keyring_with = [](std::size_t offset, std::uint8_t value) {
    return [offset, value](Installation& install) {
      Bytes keyring = ReadBytes(install.Readiness(kKeyringFileName));
      keyring[offset] = value;
      install.PlaceKeyring(keyring);
    };
  };
  // The position is computed from the receipt's size, for example 500 for the middle and 999 for
  // the last byte of a 1000-byte receipt. Flipping bit 0x20 always changes the byte, and
  // PlaceReceipt then pins and signs the result.
  const auto receipt_with_byte_changed = [](std::size_t (*position)(std::size_t size)) {
    return [position](Installation& install) {
      Bytes receipt = ReadBytes(install.Readiness(kReceiptFileName));
      receipt[position(receipt.size())] ^= 0x20;
      install.PlaceReceipt(receipt);
    };
  };
  // Rewrites only the signature file; the pins and the receipt stay as built, so the signature
  // alone is at fault.
  const auto signature_with = [](std::function<void(Bytes&, const Installation&)> change) {
    return [change](Installation& install) {
      Bytes signature = ReadBytes(install.Readiness(kSignatureFileName));
      change(signature, install);
      ASSERT_TRUE(WriteBytes(install.Readiness(kSignatureFileName), signature));
    };
  };
  // Each case makes one fault by changing files before the run, by passing a flag to the program,
  // or both.
  const Case cases[] = {
      {"a fourth file", [](Installation& i) { ASSERT_TRUE(WriteBytes(i.Readiness(L"notes.txt"), {'x'})); }, L""},
      {"a sub-folder", [](Installation& i) { ::CreateDirectoryW(i.Readiness(L"old").c_str(), nullptr); }, L""},
      {"Receipt.json",
       [](Installation& i) {
         // The same bytes, moved to the name Receipt.json in place of the original file.
         const Bytes receipt = ReadBytes(i.Readiness(kReceiptFileName));
         ::DeleteFileW(i.Readiness(kReceiptFileName).c_str());
         ASSERT_TRUE(WriteBytes(i.Readiness(L"Receipt.json"), receipt));
       },
       L""},
      {"keyring of 83 bytes",
       [](Installation& i) {
         Bytes keyring = ReadBytes(i.Readiness(kKeyringFileName));
         keyring.pop_back();
         i.PlaceKeyring(keyring);
       },
       L""},
      {"keyring of 85 bytes",
       [](Installation& i) {
         Bytes keyring = ReadBytes(i.Readiness(kKeyringFileName));
         keyring.push_back(0);
         i.PlaceKeyring(keyring);
       },
       L""},
      {"keyring magic", keyring_with(7, '3'), L""},
      {"keyring version 3", keyring_with(8, 3), L""},
      {"keyring kind 2", keyring_with(12, 2), L""},
      {"keyring slot other than the pin, digest pinned", keyring_with(16, 8), L""},
      {"receipt plus a line feed, digest pinned",
       [](Installation& i) {
         Bytes receipt = ReadBytes(i.Readiness(kReceiptFileName));
         receipt.push_back('\n');
         i.PlaceReceipt(receipt);
       },
       L""},
      {"receipt with its first byte changed, digest pinned",
       receipt_with_byte_changed([](std::size_t) -> std::size_t { return 0; }), L""},
      {"receipt with its middle byte changed, digest pinned",
       receipt_with_byte_changed([](std::size_t size) { return size / 2; }), L""},
      {"receipt with its last byte changed, digest pinned",
       receipt_with_byte_changed([](std::size_t size) { return size - 1; }), L""},
      {"keyring digest pin naming another keyring, receipt signed over it",
       [](Installation& i) {
         // The keyring file stays as it is, but the pinned digest and the signed receipt name a
         // keyring with one bit flipped at byte 20.
         const Bytes keyring = ReadBytes(i.Readiness(kKeyringFileName));
         Bytes other = keyring;
         other[20] ^= 1;
         ReadinessPinSet pins = i.pins();
         pins.keyring_sha256 = Sha256Hex(other);
         const release::ReleaseAttestation signed_receipt = release::SignReceipt(pins, keyring, i.key());
         ASSERT_EQ(signed_receipt.error, "");
         i.Place(signed_receipt);
       },
       L""},
      {"receipt of 16385 bytes",
       [](Installation& i) {
         // Padded with spaces to 16385 bytes; the digest is pinned and the padding signed, so only
         // its size can be refused.
         Bytes receipt = ReadBytes(i.Readiness(kReceiptFileName));
         receipt.resize(16385, ' ');
         i.PlaceReceipt(receipt);
       },
       L""},
      {"high form of the signature", signature_with([](Bytes& s, const Installation&) {
         // Swaps s for n - s, the high form of the same signature.
         const Scalar high = OrderMinus(s.data() + kScalarSize);
         std::copy(high.begin(), high.end(), s.begin() + kScalarSize);
       }),
       L""},
      {"r zero", signature_with([](Bytes& s, const Installation&) { std::fill(s.begin(), s.begin() + 32, 0); }), L""},
      {"s zero", signature_with([](Bytes& s, const Installation&) { std::fill(s.begin() + 32, s.end(), 0); }), L""},
      {"signature of the receipt plus a line feed", signature_with([](Bytes& s, const Installation& i) {
         Bytes longer = ReadBytes(i.Readiness(kReceiptFileName));
         longer.push_back('\n');
         s = *release::SignLowForm(i.key(), longer);
       }),
       L""},
      {"hard-linked keyring",
       [](Installation& i) {
         // A second name for the keyring at the installation root: the file's bytes are unchanged,
         // but it now has two links.
         ASSERT_TRUE(
             ::CreateHardLinkW(i.Path(L"keyring-link.bin").c_str(), i.Readiness(kKeyringFileName).c_str(), nullptr));
       },
       L""},
      {"sqlite3.dll other than the pinned one",
       [](Installation& i) {
         // One extra zero byte changes the library's digest away from the pinned one.
         Bytes library = ReadBytes(i.Path(L"sqlite3.dll"));
         library.push_back(0);
         ASSERT_TRUE(WriteBytes(i.Path(L"sqlite3.dll"), library));
       },
       L""},
      {"sqlite3.dll loaded from another folder",
       [](Installation& i) {
         // An identical copy; with --load-elsewhere the program loads it from this folder, so the
         // bytes match the pin while the path does not.
         ASSERT_TRUE(::CreateDirectoryW(i.Path(L"elsewhere").c_str(), nullptr));
         ASSERT_TRUE(::CopyFileW(i.Path(L"sqlite3.dll").c_str(), i.Path(L"elsewhere\\sqlite3.dll").c_str(), TRUE));
       },
       L"--load-elsewhere"},
      {"a named second data stream", [](Installation&) {}, L"--streams=named-second"},
      {"a first data stream with another name", [](Installation&) {}, L"--streams=other-first"},
      {"a stream listing that fails before its end", [](Installation&) {}, L"--streams=failing-next"},
      {"elevated process", [](Installation&) {}, L"--elevated"},
      {"a fourth file added during the verification", [](Installation&) {}, L"--add-file-during-run"},
  };
  // Each case builds a fresh installation under the same name; the one from the previous case was
  // removed by its destructor, and BuildInstallation wipes the root again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation fresh(L"fault", *key_, {});
    c.fault(fresh);
    ExpectNull(fresh.Ask(c.flags));
  }
}

TEST_F(ReadinessInstallTest, TheProgramAndItsLibraryMustBeThePinnedOnes) {
  struct Case {
    const char* what;
    Installation::Options options;
    std::wstring flags;
  };
  // The library's own dependencies are looked for only beside it and in the
  // system folder: one that lies only in the working folder is not found.
  const std::wstring work_in_bin = L"\"--work-in=" + test_support::BinFolder() + L"\"";
  // One change to the program or library per case; the 64 MiB library passes in the test above, so
  // the single extra byte is what is refused here.
  const Case cases[] = {
      {"sqlite3.dll of 64 MiB + 1", {kProgram, L"ZOLMEN.exe", L"sqlite3.dll", kSixtyFourMiB + 1}, L""},
      {"library without sqlite3_open_v2", {kProgram, L"ZOLMEN.exe", L"sqlite3_without_open_v2.dll", 0}, L""},
      {"library without sqlite3_libversion", {kProgram, L"ZOLMEN.exe", L"sqlite3_without_libversion.dll", 0}, L""},
      {"library whose dependency lies only in the working folder",
       {kProgram, L"ZOLMEN.exe", L"sqlite3_with_dependency.dll", 0},
       work_in_bin},
      {"executable name in another case", {kProgram, L"Zolmen.exe", L"sqlite3.dll", 0}, L""},
      {"version 0.5.0.420", {kProgramVersion420, L"ZOLMEN.exe", L"sqlite3.dll", 0}, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reuses one folder name; each case's installation is removed before the next one is built.
    Installation install(L"program", *key_, c.options);
    ExpectNull(install.Ask(c.flags));
  }
}

}  // namespace
}  // namespace zolmen::readiness
