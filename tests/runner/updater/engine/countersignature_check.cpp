#include "countersignature_check.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "package_contents.h"
#include "readiness/sha256.h"

namespace zolmen::windows_updater::test {
namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// Uses the two-call pattern: the first call reports the size of the decoded structure and the
// second fills it. The structure's pointers refer into the same buffer, so the vector must outlive
// every pointer taken from it. Returns empty on any failure.
std::vector<std::uint8_t> Decode(LPCSTR type, const BYTE* data, DWORD size) {
  DWORD decoded_size = 0;
  if (!CryptDecodeObjectEx(kEncoding, type, data, size, 0, nullptr, nullptr, &decoded_size)) return {};
  std::vector<std::uint8_t> decoded(decoded_size);
  if (!CryptDecodeObjectEx(kEncoding, type, data, size, 0, nullptr, decoded.data(), &decoded_size)) return {};
  return decoded;
}

// Uses the same two-call pattern; the second call may report a smaller size, so the buffer is
// trimmed to it.
std::vector<std::uint8_t> Encode(LPCSTR type, const void* value) {
  DWORD size = 0;
  if (!CryptEncodeObjectEx(kEncoding, type, value, 0, nullptr, nullptr, &size)) return {};
  std::vector<std::uint8_t> encoded(size);
  if (!CryptEncodeObjectEx(kEncoding, type, value, 0, nullptr, encoded.data(), &size)) return {};
  encoded.resize(size);
  return encoded;
}

BOOL VerifyHere(const BYTE* signer, DWORD signer_size, const BYTE* countersignature, DWORD countersignature_size,
                PCCERT_CONTEXT countersigner) noexcept {
  const auto signer_bytes = Decode(PKCS7_SIGNER_INFO, signer, signer_size);
  const auto counter_bytes = Decode(PKCS7_SIGNER_INFO, countersignature, countersignature_size);
  // Any decoding failure or a missing certificate fails the check.
  if (signer_bytes.empty() || counter_bytes.empty() || countersigner == nullptr) return FALSE;
  const auto* countersigned = reinterpret_cast<const CMSG_SIGNER_INFO*>(signer_bytes.data());
  const auto* counter = reinterpret_cast<const CMSG_SIGNER_INFO*>(counter_bytes.data());
  // Only SHA-256 with RSA is accepted for the countersignature.
  if (std::strcmp(counter->HashAlgorithm.pszObjId, szOID_NIST_sha256) != 0 ||
      std::strcmp(counter->HashEncryptionAlgorithm.pszObjId, szOID_RSA_RSA) != 0) {
    return FALSE;
  }
  // Its message digest covers the countersigned signature value.
  std::uint8_t expected[readiness::kSha256Size];
  if (!readiness::Sha256(countersigned->EncryptedHash.pbData, countersigned->EncryptedHash.cbData, expected)) {
    return FALSE;
  }
  bool digest_matches = false;
  // Only message-digest attributes with exactly one value are examined. Each one overwrites the
  // result, so the last of them decides.
  for (DWORD i = 0; i < counter->AuthAttrs.cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = counter->AuthAttrs.rgAttr[i];
    if (std::strcmp(attribute.pszObjId, szOID_PKCS_9_MESSAGE_DIGEST) != 0 || attribute.cValue != 1) continue;
    const auto digest = Decode(X509_OCTET_STRING, attribute.rgValue[0].pbData, attribute.rgValue[0].cbData);
    const auto* blob = reinterpret_cast<const CRYPT_DATA_BLOB*>(digest.data());
    // The decoded octet string must be exactly as long as a SHA-256 digest and equal the hash of
    // the countersigned signature value.
    digest_matches =
        !digest.empty() && blob->cbData == sizeof expected && std::memcmp(blob->pbData, expected, sizeof expected) == 0;
  }
  if (!digest_matches) return FALSE;
  // Its signature over the attributes: checked as the signature of a
  // signed blob, whose signature crypt32 holds in reversed byte order.
  std::vector<std::uint8_t> attributes = Encode(PKCS_ATTRIBUTES, &counter->AuthAttrs);
  std::vector<std::uint8_t> signature(counter->EncryptedHash.pbData,
                                      counter->EncryptedHash.pbData + counter->EncryptedHash.cbData);
  std::reverse(signature.begin(), signature.end());
  CERT_SIGNED_CONTENT_INFO signed_content{};
  signed_content.ToBeSigned = {static_cast<DWORD>(attributes.size()), attributes.data()};
  signed_content.SignatureAlgorithm.pszObjId = const_cast<LPSTR>(szOID_RSA_SHA256RSA);
  signed_content.Signature.cbData = static_cast<DWORD>(signature.size());
  signed_content.Signature.pbData = signature.data();
  // Wrapping the attributes and the signature as signed content lets
  // CryptVerifyCertificateSignatureEx check an arbitrary signature with the countersigner's key.
  std::vector<std::uint8_t> blob = Encode(X509_CERT, &signed_content);
  CRYPT_DATA_BLOB subject{static_cast<DWORD>(blob.size()), blob.data()};
  // If either encoding failed the result is FALSE. Otherwise the countersigner's public key must
  // verify the RSA SHA-256 signature over the DER-encoded attributes.
  return !attributes.empty() && !blob.empty() &&
         CryptVerifyCertificateSignatureEx(0, kEncoding, CRYPT_VERIFY_CERT_SIGN_SUBJECT_BLOB, &subject,
                                           CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT, const_cast<CERT_CONTEXT*>(countersigner),
                                           0, nullptr);
}

// Initializes the table with VerifyHere as its first member.
constexpr PackageSignatureSystem kCheckedHere = {VerifyHere};

}  // namespace

const PackageSignatureSystem& CountersignatureCheckedHere() { return kCheckedHere; }

bool ReadCountersigned(const std::wstring& package_path, Countersigned& parts) {
  std::ifstream file(std::filesystem::path(package_path), std::ios::binary);
  // A missing file gives no bytes, and opening the package then fails.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  appx_standin::OpenedPackage package;
  std::vector<std::uint8_t> framed;
  if (FAILED(appx_standin::OpenPackage(std::move(bytes), package)) ||
      !appx_standin::ReadPackageFile(package, appx_standin::kSignatureName, framed) || framed.size() < 5) {
    return false;
  }
  unique_crypt_msg message(CryptMsgOpenToDecode(kEncoding, 0, 0, 0, nullptr, nullptr));
  // TRUE marks this as the final chunk, so the whole message is decoded in one call.
  if (!message || !CryptMsgUpdate(message.get(), framed.data() + 4, static_cast<DWORD>(framed.size() - 4), TRUE)) {
    return false;
  }
  DWORD size = 0;
  // Signer index 0, so only the first signer is read.
  if (!CryptMsgGetParam(message.get(), CMSG_ENCODED_SIGNER, 0, nullptr, &size)) return false;
  parts.signer.resize(size);
  if (!CryptMsgGetParam(message.get(), CMSG_ENCODED_SIGNER, 0, parts.signer.data(), &size)) return false;
  parts.signer.resize(size);
  if (!CryptMsgGetParam(message.get(), CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size)) return false;
  std::vector<std::uint8_t> info_bytes(size);
  if (!CryptMsgGetParam(message.get(), CMSG_SIGNER_INFO_PARAM, 0, info_bytes.data(), &size)) return false;
  const auto* info = reinterpret_cast<const CMSG_SIGNER_INFO*>(info_bytes.data());
  // Only counterSign attributes holding one value are taken; with several, the last one wins.
  for (DWORD i = 0; i < info->UnauthAttrs.cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = info->UnauthAttrs.rgAttr[i];
    if (std::strcmp(attribute.pszObjId, szOID_RSA_counterSign) != 0 || attribute.cValue != 1) continue;
    parts.countersignature.assign(attribute.rgValue[0].pbData,
                                  attribute.rgValue[0].pbData + attribute.rgValue[0].cbData);
  }
  const auto counter_bytes =
      Decode(PKCS7_SIGNER_INFO, parts.countersignature.data(), static_cast<DWORD>(parts.countersignature.size()));
  if (counter_bytes.empty()) return false;
  const auto* counter = reinterpret_cast<const CMSG_SIGNER_INFO*>(counter_bytes.data());
  // The certificates carried in the message form the store that is searched for the countersigner.
  unique_cert_store store(CertOpenStore(CERT_STORE_PROV_MSG, kEncoding, 0, 0, message.get()));
  CERT_INFO id{};
  id.Issuer = counter->Issuer;
  // The countersigner is identified by the issuer and serial number in its signer information.
  id.SerialNumber = counter->SerialNumber;
  if (!store) return false;
  parts.countersigner.reset(CertGetSubjectCertificateFromStore(store.get(), kEncoding, &id));
  // False when no certificate in the message matches.
  return static_cast<bool>(parts.countersigner);
}

}  // namespace zolmen::windows_updater::test
