// The release tool's library: reading and writing a release configuration,
// the signing key's file, and the verification of an installed release.
// The rules of each field are checked against the configure step by
// release_configuration_check.sh; here the reader's own behaviour.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "freed_memory_check.h"
#include "install_fixture.h"
#include "install_paths.h"
#include "install_probes.h"
#include "key_file.h"
#include "release_configuration.h"
#include "release_signing.h"
#include "release_verification.h"
#include "test_pins.h"
#include "window_test_support.h"

namespace zolmen::release {
namespace {

using readiness::JoinPath;
using readiness::ReadinessFolderOf;
using readiness::test::Bytes;
using readiness::test::ReadBytes;
using readiness::test::RemoveTree;
using readiness::test::WriteBytes;

// A release-kind configuration with every optional part present and all three flags set; the
// round-trip and broken-field tests start from its written text.
ReleaseConfiguration FullConfiguration() {
  ReleaseConfiguration configuration;
  configuration.kind = ConfigurationKind::release;
  configuration.pins = readiness::test::CompletePins();
  // Port 0 is what the round trip expects back as "no port given". The publisher mixes quotes, a
  // backslash, a comma and a semicolon, so writing and reading must carry them unchanged.
  configuration.updater =
      UpdaterValues{"releases.example.org", 0, std::string(64, 'c'), "CN=\"Example\" \\ Publisher, O=Example; C=DE"};
  configuration.public_profile =
      PublicProfileValues{std::string(64, 'a'), std::string(64, 'b'), "CN=Example", "Example.App_8wekyb3d8bbwe"};
  configuration.flags.runtime_configured = true;
  configuration.flags.win10_harness_passed = true;
  configuration.flags.public_configured = true;
  return configuration;
}

TEST(ReleaseConfiguration, ReadsBackWhatItWritesWithCommentsAndLineEnds) {
  const ReleaseConfiguration configuration = FullConfiguration();
  const std::string text = WriteReleaseConfiguration(configuration);
  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Three inputs must each read back to a configuration that writes exactly the original text: as
  // written, behind a comment with blank and whitespace-only lines, and with CRLF ends.
  for (const std::string& form : {text, "# release 12\n\n\t\n" + text, crlf}) {
    const ConfigurationResult back = ReadReleaseConfiguration(form);
    ASSERT_EQ(back.error, "");
    EXPECT_EQ(WriteReleaseConfiguration(back.configuration), text);
    EXPECT_EQ(back.configuration.updater->publisher, configuration.updater->publisher);
    EXPECT_EQ(back.configuration.updater->connection_port, 0) << "no port given";
  }

  // A default configuration: absent optional sections must stay absent after a round trip, and the
  // kind read back is test.
  ReleaseConfiguration plain;
  plain.pins = readiness::test::CompletePins();
  const ConfigurationResult back = ReadReleaseConfiguration(WriteReleaseConfiguration(plain));
  ASSERT_EQ(back.error, "");
  EXPECT_FALSE(back.configuration.updater.has_value());
  EXPECT_FALSE(back.configuration.public_profile.has_value());
  EXPECT_EQ(back.configuration.kind, ConfigurationKind::test);
}

TEST(ReleaseConfiguration, NamesTheBrokenLineOrField) {
  const std::string complete = WriteReleaseConfiguration(FullConfiguration());
  // Replaces the line holding the first match of `line`, from the match up to its newline, so the
  // other lines and the line count stay the same; e.g. the key_slot line becomes key_slot = 07.
  const auto replaced = [&complete](const std::string& line, const std::string& by) {
    std::string text = complete;
    const std::size_t at = text.find(line);
    const std::size_t end = text.find('\n', at);
    return text.replace(at, end - at, by);
  };
  // The number of a line appended to the complete text: with N newline characters in it, the new
  // line is line N + 1.
  const std::string next_line = std::to_string(std::count(complete.begin(), complete.end(), '\n') + 1);
  struct Case {
    const char* what;
    std::string text;
    std::string names;
  };
  // Each case gives a text and a fragment its error must contain. 2147483648 is one past the
  // largest signed 32-bit value, and in the CR case the error names key_slot, not a new line.
  const Case cases[] = {
      {"unknown key", complete + "colour = red\n", "field \"colour\""},
      {"twice", complete + "key_slot = 7\n", "field \"key_slot\""},
      {"no equals sign", complete + "key_slot 7\n", "line " + next_line + " is not key = value"},
      {"empty text", "", "field \"configuration\" is missing"},
      {"slot with a leading zero", replaced("key_slot =", "key_slot = 07"), "field \"key_slot\""},
      {"slot above 32 bits", replaced("key_slot =", "key_slot = 2147483648"), "field \"key_slot\""},
      {"enabled false", replaced("enabled =", "enabled = false"), "field \"enabled\""},
      {"byte above 7e in a pin",
       replaced("source_tree =",
                "source_tree = 89ab\xE9"
                "cdef"),
       "field \"source_tree\""},
      {"byte above 7e in a comment", "# caf\xC3\xA9\n" + complete, "line 1"},
      {"a CR inside a line", replaced("key_slot =", "key_slot = 7\rreceipt_sequence = 3"), "field \"key_slot\""},
      {"byte-order mark", "\xEF\xBB\xBF" + complete, "line 1 starts with a byte-order mark"},
      {"keyword publisher", replaced("updater_publisher =", "updater_publisher = Off"),
       "field \"updater_publisher\" reads as a CMake keyword"},
      {"port in a release configuration", complete + "updater_connection_port = 443\n",
       "field \"updater_connection_port\" is not allowed in a release configuration"},
  };
  // SCOPED_TRACE tags any failure with the case's label; only a fragment is matched, so the
  // wording around it may change.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = ReadReleaseConfiguration(c.text).error;
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
  }
}

TEST(ReleaseConfiguration, AwaitsOnlyTheAttestedPinsAndTakesTheirLines) {
  ReleaseConfiguration configuration = FullConfiguration();
  const std::string complete = WriteReleaseConfiguration(configuration);
  std::string awaiting;
  // Drops every attested pin line from the complete text and keeps all other lines with their
  // newlines, giving a configuration awaiting attestation.
  for (std::size_t at = 0; at < complete.size();) {
    const std::size_t end = complete.find('\n', at) + 1;
    const std::string line = complete.substr(at, end - at);
    bool attested = false;
    // rfind at position 0 is a prefix test: the line must start with the pin name followed by "
    // =".
    for (const std::string_view pin : kAttestedPins) attested = attested || line.rfind(std::string(pin) + " =", 0) == 0;
    if (!attested) awaiting += line;
    at = end;
  }
  // The default completion wants every pin; awaiting_attestation accepts the attested ones as
  // missing and leaves them empty, as receipt_sha256 shows.
  EXPECT_NE(ReadReleaseConfiguration(awaiting).error, "") << "a configure step needs every pin";
  const ConfigurationResult read = ReadReleaseConfiguration(awaiting, Completion::awaiting_attestation);
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.configuration.pins.receipt_sha256, "");
  // The reverse also holds: in that mode, an attested pin given in the text is an error whose
  // message contains "is written by".
  EXPECT_NE(ReadReleaseConfiguration(complete, Completion::awaiting_attestation).error.find("is written by"),
            std::string::npos)
      << "a computed pin given by hand is refused";
  // Appending the attested lines at the end must still write back the exact complete text, so the
  // writer's order does not depend on the input's.
  const ConfigurationResult completed = ReadReleaseConfiguration(awaiting + AttestedPinLines(configuration.pins));
  ASSERT_EQ(completed.error, "");
  EXPECT_EQ(WriteReleaseConfiguration(completed.configuration), complete);
}

// Each test gets an empty folder under the binary folder. Removing it first clears leftovers from
// an earlier run so the creation succeeds, and TearDown removes it again.
class ReleaseFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = JoinPath(test_support::BinFolder(), L"release-tool-test");
    RemoveTree(root_);
    ASSERT_TRUE(::CreateDirectoryW(root_.c_str(), nullptr));
  }
  void TearDown() override { RemoveTree(root_); }
  std::wstring Path(const std::wstring& name) const { return JoinPath(root_, name); }

  std::wstring root_;
};

TEST_F(ReleaseFiles, KeyFileIsCreatedNewAndNeverWrittenOver) {
  const SecureBytes key = CreateSigningKey();
  ASSERT_EQ(key.size(), kPrivateBlobSize);
  // The first write creates the file; the second, with another key, reports exists and leaves the
  // first key in place.
  EXPECT_EQ(WriteNewKeyFile(Path(L"signing.key"), key), KeyFileWrite::written);
  const std::optional<SecureBytes> back = ReadKeyFile(Path(L"signing.key"));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, key);

  const SecureBytes other = CreateSigningKey();
  EXPECT_EQ(WriteNewKeyFile(Path(L"signing.key"), other), KeyFileWrite::exists);
  EXPECT_EQ(*ReadKeyFile(Path(L"signing.key")), key) << "the first key is untouched";

  // A file one byte longer than the key blob is not read as a key.
  ASSERT_TRUE(WriteBytes(Path(L"long.key"), Bytes(kPrivateBlobSize + 1, 1)));
  EXPECT_FALSE(ReadKeyFile(Path(L"long.key")).has_value());
}

TEST_F(ReleaseFiles, KeyFileLeavesNoKeyInReleasedMemory) {
  const SecureBytes key = CreateSigningKey();
  ASSERT_EQ(key.size(), kPrivateBlobSize);
  {
    // The watch lives in this block, so its end comes while the key is still held, and so does any
    // failure for a release that still held the scalar.
    test_support::FreedMemoryWatch watch;
    // The private scalar d, the blob's last 32 bytes.
    watch.WatchBytes(key.data() + kPrivateBlobSize - 32, 32);
    ASSERT_EQ(WriteNewKeyFile(Path(L"signing.key"), key), KeyFileWrite::written);
    const std::optional<SecureBytes> back = ReadKeyFile(Path(L"signing.key"));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, key);
    EXPECT_EQ(WriteNewKeyFile(Path(L"signing.key"), *back), KeyFileWrite::exists);
  }
}

TEST_F(ReleaseFiles, VerifyNeedsExactlyTheThreeFilesAndThePinnedLibrary) {
  const std::wstring bin = test_support::BinFolder();
  const std::wstring install = Path(L"install");
  // Builds an installation from the test program and the built sqlite3.dll, signed with a fresh
  // key; the returned pins describe it.
  const readiness::ReadinessPinSet pins =
      readiness::test::BuildInstallation(install,
                                         {JoinPath(bin, L"release_tool_test.exe"), L"ZOLMEN.exe",
                                          JoinPath(bin, L"sqlite3.dll"), 0, readiness::test::EngineFiles::none},
                                         CreateSigningKey());
  ASSERT_TRUE(pins.enabled);
  const std::wstring folder = ReadinessFolderOf(install);
  const std::wstring library = JoinPath(install, L"sqlite3.dll");
  EXPECT_EQ(LibraryBesideReadinessFolder(folder), library);
  EXPECT_EQ(LibraryBesideReadinessFolder(folder + L"\\"), library);
  EXPECT_EQ(VerifyRelease(pins, folder, library), "");

  const Bytes original = ReadBytes(library);
  Bytes changed = original;
  // Flipping the lowest bit of the last byte changes the digest. The original bytes are written
  // back before the next checks, so only one fault is present at a time.
  changed.back() ^= 1;
  ASSERT_TRUE(WriteBytes(library, changed));
  EXPECT_EQ(VerifyRelease(pins, folder, library), "sqlite3.dll digest differs");
  ASSERT_TRUE(WriteBytes(library, original));
  EXPECT_EQ(VerifyRelease(pins, folder, Path(L"absent.dll")), "sqlite3.dll cannot be read");

  // An extra file, an extra folder or the missing signature file each make verification fail with
  // a message containing "exactly"; each extra is removed before the next.
  for (const wchar_t* extra : {L"notes.txt", L"receipt.json.old"}) {
    SCOPED_TRACE(testing::Message() << "extra entry " << readiness::AsciiNarrow(extra).value_or("?"));
    ASSERT_TRUE(WriteBytes(JoinPath(folder, extra), {1}));
    EXPECT_NE(VerifyRelease(pins, folder, library).find("exactly"), std::string::npos);
    ASSERT_TRUE(::DeleteFileW(JoinPath(folder, extra).c_str()));
  }
  ASSERT_TRUE(::CreateDirectoryW(JoinPath(folder, L"sub").c_str(), nullptr));
  EXPECT_NE(VerifyRelease(pins, folder, library).find("exactly"), std::string::npos);
  ASSERT_TRUE(::RemoveDirectoryW(JoinPath(folder, L"sub").c_str()));
  ASSERT_TRUE(::DeleteFileW(JoinPath(folder, readiness::kSignatureFileName).c_str()));
  EXPECT_NE(VerifyRelease(pins, folder, library).find("exactly"), std::string::npos);
}

}  // namespace
}  // namespace zolmen::release
