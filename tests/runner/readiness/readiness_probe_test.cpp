// The install probes on real folders and files of this machine, and the
// three facts that come through the install-system table. What this
// platform cannot show (linked folders, alternate streams, a non-elevated
// token) is skipped with the reason.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "canonical_receipt.h"
#include "install_paths.h"
#include "install_probes.h"
#include "packaged_test_system.h"
#include "window_test_support.h"

namespace zolmen::readiness {
namespace {

// Creates or truncates the file and writes size bytes of 'x', so a size of 0 leaves an empty file.
// Given a path of the form file:name, it writes a named data stream of that file instead.
void Touch(const std::wstring& path, std::size_t size = 1) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out << std::string(size, 'x');
}

// Each test gets a fresh readiness folder under the test program's bin folder, holding the three
// expected files of one byte each. Path is public so that the capture-free case lambdas can reach
// it through the fixture reference they receive.
class ProbeFolderTest : public ::testing::Test {
 public:
  std::wstring Path(const std::wstring& name) const { return JoinPath(root_, name); }

 protected:
  void SetUp() override {
    root_ = JoinPath(test_support::BinFolder(), L"readiness-probe-test");
    // Clearing first removes anything an earlier run left behind without reaching TearDown, so the
    // folder is created empty before the three files go in.
    Clear();
    ::CreateDirectoryW(root_.c_str(), nullptr);
    for (const wchar_t* name : {kReceiptFileName, kSignatureFileName, kKeyringFileName}) Touch(Path(name));
  }
  void TearDown() override { Clear(); }
  // Files go before folders because RemoveDirectoryW only removes an empty folder, and sub goes
  // before the root for the same reason. The list holds every file name that any test here
  // creates.
  void Clear() {
    for (const wchar_t* name : {kReceiptFileName, kSignatureFileName, kKeyringFileName, L"Receipt.json", L"extra.txt",
                                L"link.bin", L"big.bin"}) {
      ::DeleteFileW(Path(name).c_str());
    }
    ::RemoveDirectoryW(Path(L"sub").c_str());
    ::RemoveDirectoryW(root_.c_str());
  }

  std::wstring root_;
  // Kept as a member so the address handed to PackagedTestSystem stays valid for the whole test
  // body.
  test::PackagedProcess process_;
};

TEST_F(ProbeFolderTest, ListsExactlyTheThreeFiles) {
  EXPECT_TRUE(ListsExactlyReadinessFiles(root_));
  EXPECT_TRUE(ProbeReadinessFolder(root_));

  struct Case {
    const char* what;
    void (*change)(const ProbeFolderTest&);
  };
  // Each case changes one thing from the clean three-file state, and both probes must then refuse.
  // The Receipt.json case keeps three files but puts a file of that name in place of the receipt,
  // so a count of three alone does not pass.
  const Case cases[] = {
      {"a fourth file", [](const ProbeFolderTest& t) { Touch(t.Path(L"extra.txt")); }},
      {"a sub-folder", [](const ProbeFolderTest& t) { ::CreateDirectoryW(t.Path(L"sub").c_str(), nullptr); }},
      {"a missing file", [](const ProbeFolderTest& t) { ::DeleteFileW(t.Path(kSignatureFileName).c_str()); }},
      {"Receipt.json",
       [](const ProbeFolderTest& t) {
         ::DeleteFileW(t.Path(kReceiptFileName).c_str());
         Touch(t.Path(L"Receipt.json"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Calling SetUp again clears whatever the previous case added or removed and restores the
    // three files, so each case starts from the clean state.
    SetUp();
    c.change(*this);
    EXPECT_FALSE(ListsExactlyReadinessFiles(root_));
    EXPECT_FALSE(ProbeReadinessFolder(root_));
  }
  // A folder that does not exist is refused rather than treated as empty.
  EXPECT_FALSE(ProbeReadinessFolder(Path(L"absent")));
}

TEST_F(ProbeFolderTest, PinnedFilesAreSingleLinkedAndOfTheRightSize) {
  const InstallSystem& system = test::PackagedTestSystem(&process_);
  const std::wstring keyring = Path(kKeyringFileName);
  // The cases below show that ReadPinnedFile's second argument acts as a maximum and its third as
  // an exact size, with 0 asking for none. An 84-byte file passes with 84 and 84, and fails with
  // exact 83 or with maximum 83.
  Touch(keyring, 84);
  std::optional<PinnedFile> pinned = ReadPinnedFile(keyring, 84, 84, system);
  ASSERT_TRUE(pinned.has_value());
  EXPECT_EQ(pinned->content.size(), 84u);
  // While pinned holds the file, deletion fails and a writer is refused even when it asks for full
  // sharing, yet a second read-only pin still succeeds.
  EXPECT_FALSE(::DeleteFileW(keyring.c_str())) << "the open file cannot be removed";
  const HANDLE writer =
      ::CreateFileW(keyring.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "nobody may open it for writing";
  if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
  EXPECT_TRUE(ReadPinnedFile(keyring, 84, 84, system).has_value()) << "others may read it";
  // The pin must be released before Touch rewrites the file, or the truncating writes below could
  // not open it.
  pinned.reset();

  EXPECT_FALSE(ReadPinnedFile(keyring, 84, 83, system).has_value()) << "exact size";
  EXPECT_FALSE(ReadPinnedFile(keyring, 83, 0, system).has_value()) << "maximum size";
  Touch(keyring, 83);
  EXPECT_FALSE(ReadPinnedFile(keyring, 84, 84, system).has_value()) << "one byte short of the exact size";
  // A zero-byte file is refused even when no exact size is asked for.
  Touch(keyring, 0);
  EXPECT_FALSE(ReadPinnedFile(keyring, 84, 0, system).has_value()) << "empty";
  Touch(keyring, 84);
  // A second name for the same file raises its link count to two, which ReadPinnedFile refuses.
  // Clear deletes link.bin again.
  ASSERT_TRUE(::CreateHardLinkW(Path(L"link.bin").c_str(), keyring.c_str(), nullptr));
  EXPECT_FALSE(ReadPinnedFile(keyring, 84, 84, system).has_value()) << "second hard link";
  EXPECT_FALSE(ReadPinnedFile(root_, 84, 0, system).has_value()) << "a folder";
}

TEST_F(ProbeFolderTest, AReceiptIsReadUpTo16384Bytes) {
  const InstallSystem& system = test::PackagedTestSystem(&process_);
  const std::wstring receipt = Path(kReceiptFileName);
  // The test takes kMaxReceiptSize to be 16384. A file of exactly that many bytes is read with no
  // exact size requested, and one byte more is refused.
  Touch(receipt, 16384);
  EXPECT_TRUE(ReadPinnedFile(receipt, kMaxReceiptSize, 0, system).has_value()) << "at the limit";
  Touch(receipt, 16385);
  EXPECT_FALSE(ReadPinnedFile(receipt, kMaxReceiptSize, 0, system).has_value()) << "one byte over";
}

TEST(SamePath, FoldsAsciiCaseAndKnowsTheExtendedForms) {
  const std::wstring bin = test_support::BinFolder();
  EXPECT_TRUE(SamePath(bin, bin));
  std::wstring upper = bin;
  // Upper-cases only a to z by subtracting 32, for example 'c' (0x63) to 'C' (0x43), and leaves
  // every other character as it is.
  for (wchar_t& c : upper) c = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
  EXPECT_TRUE(SamePath(bin, upper)) << "ASCII letter case";
  EXPECT_TRUE(SamePath(L"\\\\?\\" + bin, bin));
  // The extended UNC form equals the plain UNC form with the same server, share and path, while a
  // different share never matches.
  EXPECT_TRUE(SamePath(L"\\\\?\\UNC\\server\\share\\dir\\f.bin", L"\\\\server\\share\\dir\\f.bin"));
  EXPECT_FALSE(SamePath(L"\\\\?\\UNC\\server\\share\\f", L"\\\\server\\other\\f"));
  EXPECT_FALSE(SamePath(L"C:\\x\\\u00e9", L"C:\\x\\\u00c9")) << "only ASCII letters fold";
  // An empty path matches nothing, not even the bin folder.
  EXPECT_FALSE(SamePath(L"", bin));
  // A .. step is collapsed before comparing, so sub\..\f names the same file as f.
  EXPECT_TRUE(SamePath(JoinPath(bin, L"sub\\..\\f"), JoinPath(bin, L"f")));
}

TEST(ProcessElevation, OnlyAProvenNonElevatedTokenPasses) {
  test::PackagedProcess process;
  // The packaged test process reports a non-elevated token by default, and setting elevated flips
  // the result.
  EXPECT_TRUE(ProcessIsNotElevated(test::PackagedTestSystem(&process)));
  process.elevated = true;
  EXPECT_FALSE(ProcessIsNotElevated(test::PackagedTestSystem(&process)));

  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const BOOL read = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size);
  ::CloseHandle(token);
  ASSERT_TRUE(read);
  // Against the real token, the probe must agree with TokenElevation. The skip comes after this
  // check, so an elevated run still compares and only lacks the passing case.
  EXPECT_EQ(ProcessIsNotElevated(RealInstallSystem()), elevation.TokenIsElevated == 0);
  if (elevation.TokenIsElevated != 0)
    GTEST_SKIP() << "every token is elevated here: a non-elevated run cannot be shown";
}

TEST(PackageIdentity, AProcessWithoutPackageHasNoIdentity) {
  UINT32 length = 0;
  // Asking for the package full name with a zero length and no buffer returns
  // ERROR_INSUFFICIENT_BUFFER only when the process has a package identity.
  if (RealInstallSystem().current_package_full_name(&length, nullptr) == ERROR_INSUFFICIENT_BUFFER) {
    GTEST_SKIP() << "this test program runs with a package identity";
  }
  EXPECT_FALSE(ReadInstallIdentity(RealInstallSystem()).has_value());
}

// Each package name is asked for twice: the size (terminator included),
// then the text. 2 to 512 units are accepted: names of 1 to 511 characters.
// This program carries the pinned version resource, so only the names decide.
TEST(PackageIdentity, NamesOfOneTo511CharactersAreRead) {
  struct Case {
    const char* what;
    std::size_t length;
    bool read;
  };
  const Case cases[] = {{"empty", 0, false}, {"1 character", 1, true}, {"511", 511, true}, {"512", 512, false}};
  for (const bool model_id : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(model_id ? "application user model id of " : "package full name of ") + c.what);
      const std::string name(c.length, 'P');
      test::PackagedProcess process;
      (model_id ? process.application_user_model_id : process.package_full_name) = name.c_str();
      const std::optional<InstallIdentity> identity = ReadInstallIdentity(test::PackagedTestSystem(&process));
      EXPECT_EQ(identity.has_value(), c.read);
      // The name is compared only when it was read, so an unexpected has_value result never leads
      // to dereferencing an empty optional.
      if (identity && c.read)
        EXPECT_EQ(model_id ? identity->application_user_model_id : identity->package_full_name, name);
    }
  }
}

TEST_F(ProbeFolderTest, AnAlternateStreamIsRefused) {
  const std::wstring receipt = Path(kReceiptFileName);
  WIN32_FIND_STREAM_DATA stream{};
  const HANDLE find = ::FindFirstStreamW(receipt.c_str(), FindStreamInfoStandard, &stream, 0);
  if (find == INVALID_HANDLE_VALUE) {
    // Even when streams cannot be listed, the probe must refuse rather than pass.
    EXPECT_FALSE(HasOnlyDefaultDataStream(receipt, RealInstallSystem())) << "an unknown listing never passes";
    GTEST_SKIP() << "data streams cannot be enumerated here";
  }
  ::FindClose(find);
  EXPECT_TRUE(HasOnlyDefaultDataStream(receipt, RealInstallSystem()));
  // Writing to receipt:extra adds a named stream to the receipt, which the probe must now refuse.
  // Clear deletes the receipt together with its streams.
  Touch(receipt + L":extra");
  EXPECT_FALSE(HasOnlyDefaultDataStream(receipt, RealInstallSystem()));
}

TEST_F(ProbeFolderTest, ALinkedReadinessFolderIsRefused) {
  const std::wstring link = JoinPath(test_support::BinFolder(), L"readiness-probe-link");
  // Creating a directory link without privilege can fail depending on the machine's settings, and
  // the test then skips.
  if (!::CreateSymbolicLinkW(link.c_str(), root_.c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "folder links cannot be created here";
  }
  const bool resolves = ListsExactlyReadinessFiles(link);
  const bool refused = !ProbeReadinessFolder(link);
  ::RemoveDirectoryW(link.c_str());
  // If the link does not lead to the three files, a refusal would prove nothing, so the test
  // skips.
  if (!resolves) GTEST_SKIP() << "a folder link does not lead to its target here";
  EXPECT_TRUE(refused) << "the link shows the right files but is not the folder itself";
}

}  // namespace
}  // namespace zolmen::readiness
