// A whole update cycle through the real program: ZOLMEN.exe built from a
// test release configuration (an update engine for the loopback origin on
// its fixed port), its readiness files made by the release tool, and the
// stand-in engine playing the application's calls. Each run is a start of
// the program; what it answered is read from its transcript.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "fixture_facts.h"
#include "host_process.h"
#include "packaging_test_support.h"
#include "test_origin.h"
#include "window_test_support.h"

namespace zolmen::windows_updater::engine {
namespace {

using namespace testing;
using test_fixtures::kGoodMsix;
using test_support::HostProcess;

// Every update call in a script goes through this channel, and Answers keeps only transcript lines
// for it.
constexpr char kChannel[] = "app.zolmen.dizozuzazez/windows_website_update_v1";
// The manifest the origin serves lists one release, whose id matches the one Release describes.
constexpr char kManifest[] = R"({"schema_version":2,"releases":["rel_2026.12-a_2"]})";

// Copies each wchar_t into a char, so it only holds for ASCII text such as the hashes and paths
// used here.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::wstring ConfiguredFolder() { return test_support::BinFolder() + L"\\..\\configured\\bin"; }

// Returns an empty path, not just the name, when ZOLMEN_TEST_SOURCE_DIR is unset; the variable's
// bytes are widened one by one.
std::wstring SourceFile(const char* name) {
  const char* source = std::getenv("ZOLMEN_TEST_SOURCE_DIR");
  return source == nullptr ? std::wstring()
                           : std::wstring(source, source + std::strlen(source)) + L"\\" +
                                 std::wstring(name, name + std::strlen(name));
}

// An hour from now, as the channel's authorization text.
std::string ExpiresInAnHour() {
  // 3600 seconds past now; gmtime_s converts to UTC so the trailing Z in the text is accurate.
  const std::time_t later = std::time(nullptr) + 3600;
  std::tm utc{};
  gmtime_s(&utc, &later);
  char text[32];
  // Milliseconds are always written as .000.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
  return text;
}

std::string Authorization() {
  return R"({"binding_handle": "binding-1", "generation": 1, "expires_at": ")" + ExpiresInAnHour() + "\"}";
}

// Floor(3) gives release id "rel_2026.12-a_3", sequence 3 and a manifest hash of 64 'b's.
std::string Floor(int sequence) {
  return R"({"release_id": "rel_2026.12-a_)" + std::to_string(sequence) + R"(", "sequence": )" +
         std::to_string(sequence) + R"(, "manifest_sha256": ")" + std::string(64, 'b') + "\"}";
}

// The release of the good test package at its blob location on the origin.
std::string Release(const std::wstring& sha256, std::uint64_t size) {
  // Release id and sequence 2 match kManifest and Floor(2); the url, the etag and package_sha256
  // all carry the same sha256, so serving other bytes at that url breaks the match.
  return R"({"release_id": "rel_2026.12-a_2", "sequence": 2, "manifest_sha256": ")" + std::string(64, 'b') +
         R"(", "url": "https://localhost/zolmen-closed/windows/blobs/sha256/)" + Narrow(sha256) +
         R"(.msix", "http_etag": "\"sha256-)" + Narrow(sha256) + R"(\"", "size_bytes": )" + std::to_string(size) +
         R"(L, "package_sha256": ")" + Narrow(sha256) + R"(", "package_identity": ")" + Narrow(kGoodMsix.name) +
         R"(", "package_full_name": ")" + Narrow(kGoodMsix.full_name) +
         R"(", "application_id": "ZolmenClosed", "publisher": ")" + Narrow(kGoodMsix.publisher) +
         R"(", "package_version": ")" + Narrow(kGoodMsix.version) +
         R"(", "display_version": "0.5.1", "architecture": "x64", "certificate_sha256": ")" +
         Narrow(kGoodMsix.signer_sha256) + R"(", "timestamp_certificate_sha256": ")" +
         Narrow(kGoodMsix.timestamp_sha256) + "\"}";
}

// One script line: "call", the channel, the method and an optional value, ending in a newline; an
// empty value adds no trailing space.
std::string Call(const std::string& method, const std::string& value = "") {
  return std::string("call ") + kChannel + " " + method + (value.empty() ? "" : " " + value) + "\n";
}

// Binary mode keeps any '\r' at line ends, since getline splits only on '\n'.
std::vector<std::string> ReadLines(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What each update call of a run was answered, in order.
std::vector<std::string> Answers(const std::wstring& transcript) {
  // Each call line yields one answer: the text after its last " => ", or "no answer" when the line
  // has none.
  std::vector<std::string> answers;
  const std::string prefix = std::string("call ") + kChannel + " ";
  for (const std::string& line : ReadLines(transcript)) {
    // rfind at position 0 is a starts-with test.
    if (line.rfind(prefix, 0) != 0) continue;
    const std::size_t arrow = line.rfind(" => ");
    answers.push_back(arrow == std::string::npos ? "no answer" : line.substr(arrow + 4));
  }
  return answers;
}

std::string ErrorCode(const std::string& answer) {
  std::smatch match;
  // Pulls "network" out of an answer starting `error "network"`; an answer in any other form is
  // returned whole so a failed comparison shows it.
  return std::regex_search(answer, match, std::regex(R"(^error \"([a-z_]+)\")")) ? match[1].str() : answer;
}

std::wstring UpdaterStore() {
  wchar_t* local = nullptr;
  ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local);
  const std::wstring folder = std::wstring(local) + L"\\ZOLMEN\\WindowsWebsiteUpdater";
  ::CoTaskMemFree(local);
  return folder;
}

// Errors are ignored so a missing store is not a failure.
void RemoveStore() {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(UpdaterStore()), ignored);
}

// Sorted so comparisons do not depend on directory order; a missing folder gives an empty list.
std::vector<std::wstring> StoreFiles() {
  std::vector<std::wstring> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(UpdaterStore()), ignored)) {
    names.push_back(entry.path().filename().wstring());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each test starts from an empty updater store, fresh readiness files and the origin serving the
// good package and the manifest.
class UpdateCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // Skips rather than fails when the origin cannot be used, reporting the reason.
    if (!TestOrigin::Available(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(Exists(ConfiguredFolder() + L"\\ZOLMEN.exe")) << "the configured build is missing";
    ASSERT_TRUE(TestOrigin::ReadyForPackages());
    ASSERT_TRUE(test_support::RegisterAppInstallerHandler());
    ASSERT_TRUE(TestOrigin::SetManifest(std::vector<std::uint8_t>(kManifest, kManifest + std::strlen(kManifest))));
    // The good package's bytes are served at the blob path for its own sha256.
    ASSERT_TRUE(Serve(kGoodMsix.file));
    // Clears any high-water record or candidate a previous run left behind.
    RemoveStore();
    MakeReadinessFiles();
  }
  void TearDown() override {
    // Turns the main listener back on in case a test stopped before restoring it.
    TestOrigin::SetMainListening(true);
    TestOrigin::Reset();
    RemoveStore();
  }

  static bool Serve(const wchar_t* fixture) { return TestOrigin::ServePackage(kGoodMsix.sha256, fixture); }

  // The release tool attests the test release into the configured build's
  // installation, from the same key and configuration the build was made
  // with, and completes the configuration exactly as the build has it.
  void MakeReadinessFiles() {
    // The readiness folder is removed and recreated so the tool attests from scratch each time.
    const std::wstring readiness = ConfiguredFolder() + L"\\readiness\\windows-matrix-v2";
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(readiness), ignored);
    std::filesystem::create_directories(std::filesystem::path(ConfiguredFolder() + L"\\readiness"), ignored);
    const std::wstring completed = scratch_.path() + L".configuration";
    std::wstring command = L"\"" + test_support::BinFolder() + L"\\zolmen_release.exe\" attest \"" +
                           SourceFile("tests\\runner\\host\\test_release.configuration") + L"\" \"" +
                           SourceFile("tests\\runner\\host\\test_release.signing.key") + L"\" \"" + readiness +
                           L"\" \"" + completed + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION tool{};
    // command.data() gives the writable buffer CreateProcessW needs for its command line.
    ASSERT_TRUE(
        ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &tool));
    ::WaitForSingleObject(tool.hProcess, 60000);
    // Starts non-zero so a failed GetExitCodeProcess also counts as a refusal.
    DWORD code = 1;
    ::GetExitCodeProcess(tool.hProcess, &code);
    ::CloseHandle(tool.hThread);
    ::CloseHandle(tool.hProcess);
    ASSERT_EQ(code, 0u) << "the release tool refused to attest the test release";
    // The tool's completed configuration must equal the stored one the configured build was made
    // from.
    EXPECT_EQ(ReadBytes(completed), ReadBytes(SourceFile("tests\\runner\\host\\test_release.completed.configuration")))
        << "the configuration the build was made from is not what the tool completes now";
    ::DeleteFileW(completed.c_str());
  }

  // One start of the configured program playing `calls`, then closing.
  std::vector<std::string> Run(const std::string& calls) {
    // runs_ numbers the script and transcript so several runs in one test never share files.
    const std::wstring script = scratch_.path() + L"-" + std::to_wstring(++runs_) + L".script";
    const std::wstring transcript = scratch_.path() + L"-" + std::to_wstring(runs_) + L".transcript";
    EXPECT_TRUE(WriteBytes(script, std::vector<std::uint8_t>(calls.begin(), calls.end())));
    const std::string close = "close\n";
    // The script is written, read back and extended with "close", so each run ends by closing the
    // program after its calls.
    std::vector<std::uint8_t> bytes = ReadBytes(script);
    bytes.insert(bytes.end(), close.begin(), close.end());
    EXPECT_TRUE(WriteBytes(script, bytes));
    HostProcess host(ConfiguredFolder() + L"\\ZOLMEN.exe", L"", script, transcript);
    EXPECT_TRUE(host.started());
    // Up to two minutes for the program to play its calls and exit with code 0.
    const std::optional<DWORD> exit_code = host.WaitExit(120000);
    EXPECT_TRUE(exit_code.has_value() && *exit_code == 0) << "the program did not end well";
    // The transcript is read before both files are deleted.
    const std::vector<std::string> answers = Answers(transcript);
    ::DeleteFileW(script.c_str());
    ::DeleteFileW(transcript.c_str());
    return answers;
  }

  ScratchStore scratch_;
  int runs_ = 0;
};

TEST_F(UpdateCycleTest, TheConfiguredProgramRunsAWholeUpdateCycle) {
  test_support::AppInstallerLog installer;
  ASSERT_TRUE(installer.ready());
  const std::string release = Release(kGoodMsix.sha256, kGoodMsix.size);
  const std::vector<std::string> first =
      Run(Call("capabilities") +
          Call("fetchManifest", R"({"manifest_uri": "https://localhost/private/releases/stable/update-v2.json", )"
                                R"("authorization": )" +
                                    Authorization() + "}") +
          Call("readHighWater") +
          Call("compareAndAdvanceHighWater", R"({"expected": )" + Floor(1) + R"(, "next": )" + Floor(2) + "}") +
          Call("downloadAndVerify", R"({"release": )" + release + R"(, "authorization": )" + Authorization() + "}"));
  // Five calls, so exactly five answers are expected.
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first[0],
            R"(success {"compiled": true, "external_anti_rollback_composed": false, "native_harness_passed": false, )"
            R"("runtime_configured": true, "schema_version": 1, "win10_harness_passed": false, )"
            R"("win11_harness_passed": false, "wipe_hook_composed": false})");
  // The fetch must have reached the origin with status 200 and a JSON content type.
  EXPECT_NE(first[1].find("\"status_code\": 200L"), std::string::npos) << first[1];
  EXPECT_NE(first[1].find("\"content-type\": \"application/json\""), std::string::npos) << first[1];
  EXPECT_EQ(first[2].rfind("success {", 0), 0u) << first[2];
  // Advancing from floor 1 to floor 2 succeeds on an empty store.
  EXPECT_EQ(first[3], "success true");
  std::smatch id;
  // Captures "ver_" plus 32 hex digits so the next run can present the same candidate.
  ASSERT_TRUE(std::regex_search(first[4], id, std::regex(R"re("verification_id": "(ver_[0-9a-f]{32})")re")))
      << first[4];

  // A restart: the verified candidate is still there for the installer.
  const std::vector<std::string> second =
      Run(Call("recover") +
          Call("presentInstaller", R"({"release": )" + release + R"(, "verification_id": ")" + id[1].str() + "\"}") +
          Call("recover") + Call("readHighWater") + Call("cancelAndDeleteForRemoteWipe") + Call("recover"));
  ASSERT_EQ(second.size(), 6u);
  // In a new process, recover must still find the candidate in the verified phase.
  EXPECT_NE(second[0].find("\"phase\": \"verified\""), std::string::npos) << second[0];
  EXPECT_EQ(second[1], "success true");
  EXPECT_NE(second[2].find("\"phase\": \"installerRequested\""), std::string::npos) << second[2];
  // The floor advanced in the first run persisted at sequence 2.
  EXPECT_NE(second[3].find("\"sequence\": 2L"), std::string::npos) << second[3];
  EXPECT_EQ(second[4], "success true");
  // After the wipe, recover reports the revoked phase.
  EXPECT_NE(second[5].find("\"phase\": \"revoked\""), std::string::npos) << second[5];

  // The installer was handed exactly the candidate, and the wipe left
  // nothing of the cycle on disk but the record of its floor.
  std::vector<std::string> uris;
  // Polls up to 100 times at 50 ms (about 5 seconds), sleeping after each empty read, until the
  // installer log shows a URI.
  for (int i = 0; i < 100 && uris.empty(); ++i, ::Sleep(50)) uris = installer.Uris();
  ASSERT_EQ(uris.size(), 1u);
  // The expected URI uses forward slashes throughout, so backslashes in the store path are turned
  // into '/'.
  std::string candidate = "ms-appinstaller:?source=file:///" + Narrow(UpdaterStore()) + "/candidate-v2.msix";
  for (char& c : candidate) {
    if (c == '\\') c = '/';
  }
  EXPECT_EQ(uris[0], candidate);
  // Only the control record survives the wipe; the candidate package is gone.
  EXPECT_EQ(StoreFiles(), std::vector<std::wstring>{L"control-v2.dpapi"});
}

TEST_F(UpdateCycleTest, TheOriginDownATamperedPackageAndAStaleFloorGiveTheirCodes) {
  const std::string fetch =
      Call("fetchManifest",
           R"({"manifest_uri": "https://localhost/private/releases/stable/update-v2.json", "authorization": )" +
               Authorization() + "}");
  // With the main listener off, the fetch must fail with the "network" code.
  ASSERT_TRUE(TestOrigin::SetMainListening(false));
  const std::vector<std::string> down = Run(fetch);
  // Restored before the assertions so later runs in this test reach the origin.
  ASSERT_TRUE(TestOrigin::SetMainListening(true));
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(ErrorCode(down[0]), "network");

  // Another package's bytes where the release's package should be.
  ASSERT_TRUE(Serve(test_fixtures::kWrongVersionMsix.file));
  const std::vector<std::string> tampered =
      Run(Call("downloadAndVerify", R"({"release": )" + Release(kGoodMsix.sha256, kGoodMsix.size) +
                                        R"(, "authorization": )" + Authorization() + "}") +
          Call("recover"));
  ASSERT_EQ(tampered.size(), 2u);
  EXPECT_EQ(ErrorCode(tampered[0]), "hash_mismatch");
  // After the mismatch, recover must not report a verified candidate.
  EXPECT_EQ(tampered[1].find("\"phase\": \"verified\""), std::string::npos) << tampered[1];

  // The first call moves the floor from 1 to 3; the second still expects 1 and the third tries to
  // go down from 3 to 2, so both are refused.
  const std::vector<std::string> stale =
      Run(Call("compareAndAdvanceHighWater", R"({"expected": )" + Floor(1) + R"(, "next": )" + Floor(3) + "}") +
          Call("compareAndAdvanceHighWater", R"({"expected": )" + Floor(1) + R"(, "next": )" + Floor(4) + "}") +
          Call("compareAndAdvanceHighWater", R"({"expected": )" + Floor(3) + R"(, "next": )" + Floor(2) + "}"));
  ASSERT_EQ(stale.size(), 3u);
  EXPECT_EQ(stale[0], "success true");
  EXPECT_EQ(ErrorCode(stale[1]), "rollback");
  EXPECT_EQ(ErrorCode(stale[2]), "rollback");
}

}  // namespace
}  // namespace zolmen::windows_updater::engine
