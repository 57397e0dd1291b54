// The facts a candidate package gives about itself and the trust check,
// on the signed test packages: the good one (with either kind of time
// stamp), one that differs in each identity field, an unsigned one, one
// signed under an untrusted root, one without a time stamp, and the good
// one with a byte changed in its payload, block map or signature.
#include <gtest/gtest.h>
#include <objbase.h>
#include <zolmen/unique_handle.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "countersignature_check.h"
#include "fixture_facts.h"
#include "packaging_test_support.h"
#include "window_test_support.h"
#include "updater/engine/package_facts.h"
#include "updater/engine/package_trust.h"

namespace {

using zolmen::test_fixtures::MsixFixture;
using zolmen::test_support::FixturePath;
using zolmen::windows_updater::CheckPackageTrust;
using zolmen::windows_updater::PackageFacts;
using zolmen::windows_updater::ReadPackageFacts;
using zolmen::windows_updater::Result;
namespace result_code = zolmen::windows_updater::result_code;
namespace fixtures = zolmen::test_fixtures;
namespace test = zolmen::windows_updater::test;

std::wstring PackagePath(const MsixFixture& fixture) { return FixturePath(std::wstring(L"msix\\") + fixture.file); }

void ExpectFactsOf(const MsixFixture& fixture, const PackageFacts& facts) {
  EXPECT_EQ(facts.name, fixture.name);
  EXPECT_EQ(facts.publisher, fixture.publisher);
  EXPECT_EQ(facts.version, fixture.version);
  EXPECT_EQ(facts.architecture, fixture.architecture);
  EXPECT_EQ(facts.full_name, fixture.full_name);
  EXPECT_EQ(facts.signer_certificate_sha256, fixture.signer_sha256);
  EXPECT_EQ(facts.timestamp_certificate_sha256, fixture.timestamp_sha256);
}

bool IsEmpty(const PackageFacts& facts) { return facts.name.empty() && facts.signer_certificate_sha256.empty(); }

class PackageChecksTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(zolmen::test_support::RegisterPackagingStandIns());
    ASSERT_TRUE(zolmen::test_support::TrustTestRoot());
  }
};

TEST_F(PackageChecksTest, GoodPackageGivesItsFactsAndIsTrusted) {
  PackageFacts facts;
  ASSERT_EQ(ReadPackageFacts(PackagePath(fixtures::kGoodMsix), facts), Result{});
  ExpectFactsOf(fixtures::kGoodMsix, facts);
  EXPECT_EQ(CheckPackageTrust(PackagePath(fixtures::kGoodMsix)), Result{});
}

// Time-stamped the older way, with a PKCS #9 countersignature. Wine's
// countersignature verification is a stub, so the test checks it itself
// there; where the system verifies, the real table must give the same.
TEST_F(PackageChecksTest, OlderTimestampGivesItsAuthority) {
  const std::wstring path = PackagePath(fixtures::kLegacyTimestampMsix);
  PackageFacts facts;
  ASSERT_EQ(ReadPackageFacts(path, test::CountersignatureCheckedHere(), facts), Result{});
  ExpectFactsOf(fixtures::kLegacyTimestampMsix, facts);
  EXPECT_EQ(CheckPackageTrust(path), Result{});

  test::Countersigned parts;
  ASSERT_TRUE(test::ReadCountersigned(path, parts));
  const auto& here = test::CountersignatureCheckedHere();
  ASSERT_TRUE(here.verify_countersignature(
      parts.signer.data(), static_cast<DWORD>(parts.signer.size()), parts.countersignature.data(),
      static_cast<DWORD>(parts.countersignature.size()), parts.countersigner.get()));
  // The check made here refuses a countersignature over another signature:
  // the signer's RSA signature (its last 256 bytes before the unsigned
  // attributes) with one byte changed.
  std::vector<std::uint8_t> other = parts.signer;
  const auto unsigned_attributes =
      std::search(other.begin(), other.end(), parts.countersignature.begin(), parts.countersignature.end());
  ASSERT_NE(unsigned_attributes, other.end());
  *(unsigned_attributes - 64) ^= 0x01;
  EXPECT_FALSE(
      here.verify_countersignature(other.data(), static_cast<DWORD>(other.size()), parts.countersignature.data(),
                                   static_cast<DWORD>(parts.countersignature.size()), parts.countersigner.get()));

  const auto& real = zolmen::windows_updater::RealPackageSignatureSystem();
  if (!real.verify_countersignature(parts.signer.data(), static_cast<DWORD>(parts.signer.size()),
                                    parts.countersignature.data(), static_cast<DWORD>(parts.countersignature.size()),
                                    parts.countersigner.get())) {
    GTEST_SKIP() << "the system does not verify PKCS #9 countersignatures here (Wine stubs it)";
  }
  PackageFacts with_system;
  ASSERT_EQ(ReadPackageFacts(path, with_system), Result{});
  ExpectFactsOf(fixtures::kLegacyTimestampMsix, with_system);
}

TEST_F(PackageChecksTest, EachIdentityVariantGivesTheFieldItChanges) {
  using Field = zolmen::windows_updater::UpdateText PackageFacts::*;
  const struct {
    const MsixFixture& fixture;
    Field changed;
  } cases[] = {{fixtures::kWrongNameMsix, &PackageFacts::name},
               {fixtures::kWrongPublisherMsix, &PackageFacts::publisher},
               {fixtures::kWrongVersionMsix, &PackageFacts::version},
               {fixtures::kX86Msix, &PackageFacts::architecture}};
  PackageFacts good;
  ASSERT_EQ(ReadPackageFacts(PackagePath(fixtures::kGoodMsix), good), Result{});
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fixture.file);
    PackageFacts facts;
    ASSERT_EQ(ReadPackageFacts(PackagePath(c.fixture), facts), Result{});
    ExpectFactsOf(c.fixture, facts);
    EXPECT_NE(facts.*c.changed, good.*c.changed);
    EXPECT_NE(facts.full_name, good.full_name);
    // Each is signed by a trusted signer whose subject is its publisher.
    EXPECT_EQ(CheckPackageTrust(PackagePath(c.fixture)), Result{});
  }
}

TEST_F(PackageChecksTest, UnsignedPackageHasNoSignature) {
  PackageFacts facts;
  EXPECT_EQ(ReadPackageFacts(PackagePath(fixtures::kUnsignedMsix), facts), Result{result_code::kAuthenticode});
  EXPECT_TRUE(IsEmpty(facts));
  EXPECT_EQ(CheckPackageTrust(PackagePath(fixtures::kUnsignedMsix)), Result{result_code::kAuthenticode});
}

TEST_F(PackageChecksTest, SignerUnderAnUntrustedRootIsRefusedByTheTrustCheck) {
  // The signature itself is sound: its facts read, naming the other signer.
  PackageFacts facts;
  ASSERT_EQ(ReadPackageFacts(PackagePath(fixtures::kUntrustedMsix), facts), Result{});
  ExpectFactsOf(fixtures::kUntrustedMsix, facts);
  EXPECT_EQ(CheckPackageTrust(PackagePath(fixtures::kUntrustedMsix)), Result{result_code::kAuthenticode});
}

TEST_F(PackageChecksTest, PackageWithoutTimestampHasNoTimestampFact) {
  PackageFacts facts;
  EXPECT_EQ(ReadPackageFacts(PackagePath(fixtures::kNoTimestampMsix), facts), Result{result_code::kTimestamp});
  EXPECT_TRUE(IsEmpty(facts));
  // Trust does not depend on the time stamp.
  EXPECT_EQ(CheckPackageTrust(PackagePath(fixtures::kNoTimestampMsix)), Result{});
}

TEST_F(PackageChecksTest, ChangedBlockMapOrSignatureIsRefused) {
  for (const MsixFixture* fixture : {&fixtures::kTamperedBlockMapMsix, &fixtures::kTamperedSignatureMsix}) {
    SCOPED_TRACE(testing::Message() << fixture->file);
    EXPECT_EQ(CheckPackageTrust(PackagePath(*fixture)), Result{result_code::kAuthenticode});
  }
  // The signer's signature no longer matches what it signed.
  PackageFacts facts;
  EXPECT_EQ(ReadPackageFacts(PackagePath(fixtures::kTamperedSignatureMsix), facts), Result{result_code::kAuthenticode});
}

TEST_F(PackageChecksTest, ChangedPayloadByteFailsTheDigest) {
  std::ifstream in(std::filesystem::path(PackagePath(fixtures::kGoodMsix)), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The payload is the first, stored entry: its text follows the 30-byte
  // local header and its 17-byte name.
  constexpr std::size_t kPayloadByte = 30 + 17 + 5;
  ASSERT_GT(bytes.size(), kPayloadByte);
  ASSERT_EQ(std::string(bytes.data() + 30, 17), "payload/hello.txt");
  bytes[kPayloadByte] ^= 0x01;
  const std::filesystem::path copy =
      std::filesystem::temp_directory_path() / ("zolmen-payload-" + std::to_string(GetCurrentProcessId()) + ".msix");
  {
    std::ofstream out(copy, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  EXPECT_EQ(CheckPackageTrust(copy.wstring()), Result{result_code::kAuthenticode});
  std::filesystem::remove(copy);
}

TEST_F(PackageChecksTest, MissingFileIsRefusedByBoth) {
  const std::wstring missing = FixturePath(L"msix\\absent.msix");
  PackageFacts facts;
  EXPECT_EQ(ReadPackageFacts(missing, facts), Result{result_code::kPackageIdentity});
  EXPECT_EQ(CheckPackageTrust(missing), Result{result_code::kAuthenticode});
}

// Every object the reader obtains from the packaging API is released: the
// in-process server (held loaded here) has no object left afterwards, for a
// package that reads and for ones that stop at each kind of failure.
TEST_F(PackageChecksTest, EveryPackagingObjectIsReleased) {
  const std::wstring server = zolmen::test_support::BinFolder() + L"\\appx_reader_standin.dll";
  zolmen::unique_module module(LoadLibraryW(server.c_str()));
  ASSERT_TRUE(module);
  using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
  const auto can_unload_now =
      reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(module.get(), "DllCanUnloadNow")));
  ASSERT_NE(can_unload_now, nullptr);
  for (const MsixFixture* fixture : {&fixtures::kGoodMsix, &fixtures::kUnsignedMsix, &fixtures::kNoTimestampMsix,
                                     &fixtures::kTamperedSignatureMsix}) {
    SCOPED_TRACE(testing::Message() << fixture->file);
    PackageFacts facts;
    (void)ReadPackageFacts(PackagePath(*fixture), facts);
    EXPECT_EQ(can_unload_now(), S_OK);
  }
}

// The reader runs in the caller's apartment when it has one and leaves a
// thread without one as it found it.
TEST_F(PackageChecksTest, ComApartmentOfTheCallingThreadIsKept) {
  const std::wstring good = PackagePath(fixtures::kGoodMsix);
  Result in_sta{99};
  Result in_none{99};
  HRESULT sta_after = S_OK;
  HRESULT none_after = S_OK;
  std::thread sta([&] {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return;
    PackageFacts facts;
    in_sta = ReadPackageFacts(good, facts);
    sta_after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // still single-threaded
    if (SUCCEEDED(sta_after)) CoUninitialize();
    CoUninitialize();
  });
  sta.join();
  std::thread none([&] {
    PackageFacts facts;
    in_none = ReadPackageFacts(good, facts);
    none_after = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // no apartment left behind
    if (SUCCEEDED(none_after)) CoUninitialize();
  });
  none.join();
  EXPECT_EQ(in_sta, Result{});
  EXPECT_EQ(sta_after, RPC_E_CHANGED_MODE);
  EXPECT_EQ(in_none, Result{});
  EXPECT_EQ(none_after, S_OK);
}

}  // namespace
