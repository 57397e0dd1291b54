// The packaging stand-ins: the publisher id and full name the reader
// computes, and the subject interface package as the system's
// cryptography loads it (kind of file, signature, digests).
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <mssip.h>

#include <zolmen/unique_crypt.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixture_facts.h"
#include "package_contents.h"
#include "packaging_test_support.h"

namespace {

namespace appx = zolmen::appx_standin;
namespace fixtures = zolmen::test_fixtures;
using zolmen::test_support::FixturePath;

// {0AC5DF4B-CE07-4DE2-B76E-23C839A09FD1}
const GUID kAppxSubject = {0x0AC5DF4B, 0xCE07, 0x4DE2, {0xB7, 0x6E, 0x23, 0xC8, 0x39, 0xA0, 0x9F, 0xD1}};
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// Fixture packages live in the msix folder below the fixture root.
std::wstring PackagePath(const fixtures::MsixFixture& fixture) {
  return FixturePath(std::wstring(L"msix\\") + fixture.file);
}

std::vector<std::uint8_t> ReadAll(const std::wstring& path) {
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Microsoft's documented package family names end in this publisher id for
// this publisher (for example Microsoft.WindowsCalculator_8wekyb3d8bbwe).
TEST(AppxStandInTest, PublisherIdMatchesWindows) {
  // PublisherId takes only the publisher string, so this one known pair checks the whole
  // derivation.
  EXPECT_EQ(appx::PublisherId(L"CN=Microsoft Corporation, O=Microsoft Corporation, L=Redmond, S=Washington, C=US"),
            L"8wekyb3d8bbwe");
}

TEST(AppxStandInTest, OpenedPackageHasTheManifestIdentity) {
  appx::OpenedPackage package;
  ASSERT_EQ(appx::OpenPackage(ReadAll(PackagePath(fixtures::kGoodMsix)), package), S_OK);
  EXPECT_EQ(package.identity.name, fixtures::kGoodMsix.name);
  EXPECT_EQ(package.identity.version, 0x0000000500010000ull);
  EXPECT_EQ(appx::PackageFullName(package.identity), fixtures::kGoodMsix.full_name);
}

TEST(AppxStandInTest, CutOrEmptyPackageDoesNotOpen) {
  std::vector<std::uint8_t> bytes = ReadAll(PackagePath(fixtures::kGoodMsix));
  ASSERT_FALSE(bytes.empty());
  // Dropping only the last byte must already make the package unreadable, and an empty input is
  // refused as well.
  bytes.resize(bytes.size() - 1);
  appx::OpenedPackage package;
  EXPECT_TRUE(FAILED(appx::OpenPackage(bytes, package)));
  EXPECT_TRUE(FAILED(appx::OpenPackage({}, package)));
}

class AppxSipTest : public testing::Test {
 protected:
  // Registers once for the whole suite, before any SetUp loads the subject interface package.
  static void SetUpTestSuite() { ASSERT_TRUE(zolmen::test_support::RegisterPackagingStandIns()); }

  void SetUp() override {
    // A copy, because CryptSIPLoad takes a non-const GUID pointer.
    GUID subject = kAppxSubject;
    dispatch_.cbSize = sizeof dispatch_;
    ASSERT_TRUE(CryptSIPLoad(&subject, 0, &dispatch_));
  }

  // The signature the stand-in hands out for `path`; empty with the last
  // error when it refuses.
  std::vector<std::uint8_t> Signature(const std::wstring& path, DWORD& error) {
    SIP_SUBJECTINFO subject = Subject(path);
    DWORD encoding = 0;
    DWORD size = 0;
    error = 0;
    // Two calls: the first, with no buffer, only reports the size, and the second fills a buffer
    // of that size.
    if (!dispatch_.pfGet(&subject, &encoding, 0, &size, nullptr)) {
      error = GetLastError();
      return {};
    }
    std::vector<std::uint8_t> message(size);
    if (!dispatch_.pfGet(&subject, &encoding, 0, &size, message.data())) {
      error = GetLastError();
      return {};
    }
    EXPECT_EQ(encoding, kEncoding);
    return message;
  }

  // The returned struct points into path_ and subject_guid_, which are members so that they
  // outlive the call; hFile is INVALID_HANDLE_VALUE so the package is found by its file name.
  SIP_SUBJECTINFO Subject(const std::wstring& path) {
    path_ = path;
    SIP_SUBJECTINFO subject{};
    subject.cbSize = sizeof subject;
    subject_guid_ = kAppxSubject;
    subject.pgSubjectType = &subject_guid_;
    subject.hFile = INVALID_HANDLE_VALUE;
    subject.pwsFileName = path_.c_str();
    return subject;
  }

  SIP_DISPATCH_INFO dispatch_{};
  std::wstring path_;
  GUID subject_guid_{};
};

TEST_F(AppxSipTest, SystemTakesMsixFilesForItsSubject) {
  GUID subject{};
  ASSERT_TRUE(CryptSIPRetrieveSubjectGuid(PackagePath(fixtures::kGoodMsix).c_str(), nullptr, &subject));
  EXPECT_TRUE(IsEqualGUID(subject, kAppxSubject));
}

TEST_F(AppxSipTest, HandsOutTheSignatureOnlyWhenItsDigestsMatchThePackage) {
  DWORD error = 0;
  const std::vector<std::uint8_t> good = Signature(PackagePath(fixtures::kGoodMsix), error);
  // Asserted first because the next check reads good[0]; a first byte of 0x30 is the DER tag that
  // opens the SEQUENCE every PKCS #7 message is.
  ASSERT_FALSE(good.empty());
  // It is the PKCS #7 of the signature file, without the "PKCX" tag.
  EXPECT_EQ(good[0], 0x30);

  // Signature clears error on each call, so each expectation sees only the refusal from the call
  // just before it.
  EXPECT_TRUE(Signature(PackagePath(fixtures::kTamperedBlockMapMsix), error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(TRUST_E_BAD_DIGEST));
  EXPECT_TRUE(Signature(PackagePath(fixtures::kUnsignedMsix), error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(TRUST_E_NOSIGNATURE));
}

TEST_F(AppxSipTest, VerifiesTheIndirectDataAgainstThePackage) {
  DWORD error = 0;
  const std::vector<std::uint8_t> message = Signature(PackagePath(fixtures::kGoodMsix), error);
  ASSERT_FALSE(message.empty());
  // Decodes the PKCS #7 message to reach its signed content, the indirect data that carries the
  // package digest.
  zolmen::unique_crypt_msg decoder(CryptMsgOpenToDecode(kEncoding, 0, 0, 0, nullptr, nullptr));
  ASSERT_TRUE(decoder);
  ASSERT_TRUE(CryptMsgUpdate(decoder.get(), message.data(), static_cast<DWORD>(message.size()), TRUE));
  DWORD size = 0;
  // A size query first and then the copy, as with every CryptMsgGetParam and CryptDecodeObjectEx
  // call here.
  ASSERT_TRUE(CryptMsgGetParam(decoder.get(), CMSG_CONTENT_PARAM, 0, nullptr, &size));
  std::vector<std::uint8_t> content(size);
  ASSERT_TRUE(CryptMsgGetParam(decoder.get(), CMSG_CONTENT_PARAM, 0, content.data(), &size));
  DWORD decoded_size = 0;
  ASSERT_TRUE(CryptDecodeObjectEx(kEncoding, SPC_INDIRECT_DATA_CONTENT_STRUCT, content.data(), size, 0, nullptr,
                                  nullptr, &decoded_size));
  std::vector<std::uint8_t> decoded(decoded_size);
  ASSERT_TRUE(CryptDecodeObjectEx(kEncoding, SPC_INDIRECT_DATA_CONTENT_STRUCT, content.data(), size, 0, nullptr,
                                  decoded.data(), &decoded_size));
  const auto* indirect = reinterpret_cast<const SPC_INDIRECT_DATA_CONTENT*>(decoded.data());
  // Built from the decoded fields; their pointers lead into decoded, which must stay alive until
  // pfVerify has run.
  SIP_INDIRECT_DATA data{};
  data.Data = indirect->Data;
  data.DigestAlgorithm = indirect->DigestAlgorithm;
  data.Digest = indirect->Digest;

  SIP_SUBJECTINFO good = Subject(PackagePath(fixtures::kGoodMsix));
  // The same indirect data must verify for the package it was taken from and fail for the tampered
  // one with TRUST_E_BAD_DIGEST.
  EXPECT_TRUE(dispatch_.pfVerify(&good, &data));
  // The same signature over a package whose block map differs.
  SIP_SUBJECTINFO tampered = Subject(PackagePath(fixtures::kTamperedBlockMapMsix));
  EXPECT_FALSE(dispatch_.pfVerify(&tampered, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(TRUST_E_BAD_DIGEST));
}

}  // namespace
