/*
 * Reads a package's identity and signature facts through the system's package reader and
 * CryptoAPI. ReadPackageFacts resets the output, then ReadFacts opens the file inside a COM
 * apartment. ReadIdentity takes name, publisher, version, architecture and full name from the
 * manifest. ReadSignature then decodes the signature footprint file, verifies its one signer
 * against the certificates it carries, checks the signed digest again, and finds the time stamp,
 * either an RFC 3161 token or a PKCS #9 countersignature. Certificates are reported as hex text of
 * the SHA-256 of their encoding, and facts are handed back only when every step succeeded.
 */
#include "package_facts.h"

#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>
#include <wincrypt.h>

#include <zolmen/lower_hex.h>
#include <zolmen/unique_com.h>
#include <zolmen/unique_crypt.h>
#include <zolmen/unique_handle.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "readiness/sha256.h"
#include "updater/engine/appx_packaging.h"
#include "updater/engine/package_signature_format.h"

namespace zolmen::windows_updater {
namespace {

// Both X.509 and PKCS #7 encodings are named, as the message and certificate calls here need.
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// A package signature holds a few certificates and a time stamp: some
// kilobytes. Anything near this bound is not one.
constexpr UINT64 kMaxSignatureFileSize = 1024 * 1024;
// szOID_RFC3161_counterSign and szOID_RSA_counterSign (a PKCS #9
// countersignature, the older time-stamp form).
constexpr char kRfc3161CounterSignature[] = "1.3.6.1.4.1.311.3.3.1";
constexpr char kPkcs9CounterSignature[] = "1.2.840.113549.1.9.6";
// SPC_INDIRECT_DATA_OBJID and szOID_TIMESTAMP_TOKEN: what the package
// signature and a time-stamp token sign.
constexpr char kIndirectDataContent[] = "1.3.6.1.4.1.311.2.1.4";
constexpr char kTimestampTokenContent[] = "1.2.840.113549.1.9.16.1.4";
// szOID_PKCS_9_MESSAGE_DIGEST and szOID_NIST_sha256: package signatures and
// their time stamps are read with SHA-256 digests only (a package's block
// map hashes with SHA-256, and its signature must use the same).
constexpr char kMessageDigestAttribute[] = "1.2.840.113549.1.9.4";
constexpr char kSha256Algorithm[] = "2.16.840.1.101.3.4.2.1";

// COM for the length of one call: the thread's own apartment if it has
// one, else the multithreaded apartment, left again at the end.
class ComApartment {
 public:
  // A failure other than RPC_E_CHANGED_MODE leaves usable() false. The destructor undoes only a
  // successful initialisation.
  ComApartment() noexcept : status_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (SUCCEEDED(status_)) ::CoUninitialize();
  }
  // RPC_E_CHANGED_MODE: the thread is in a single-threaded apartment
  // already, where the in-process reader serves as well.
  [[nodiscard]] bool usable() const noexcept { return SUCCEEDED(status_) || status_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT status_;
};

// Widens one byte per character, so it is exact only for ASCII text such as hex digits.
UpdateText WideHex(const std::string& hex) { return UpdateText(hex.begin(), hex.end()); }

bool CertificateSha256(PCCERT_CONTEXT certificate, UpdateText& hex) {
  std::uint8_t digest[readiness::kSha256Size];
  // Hashes the certificate's whole DER encoding, not its public key alone.
  if (!readiness::Sha256(certificate->pbCertEncoded, certificate->cbCertEncoded, digest)) return false;
  hex = WideHex(LowerHex(digest, sizeof digest));
  return true;
}

// One parameter of a decoded message, by the usual size-then-data calls.
bool MessageParam(HCRYPTMSG message, DWORD type, DWORD index, std::vector<std::uint8_t>& value) {
  DWORD size = 0;
  // The first call, with no buffer, asks only for the size. The final resize trims the vector to
  // the size the data call reports, which may be smaller.
  if (!::CryptMsgGetParam(message, type, index, nullptr, &size)) return false;
  value.resize(size);
  if (size != 0 && !::CryptMsgGetParam(message, type, index, value.data(), &size)) return false;
  value.resize(size);
  return true;
}

bool HasContentType(HCRYPTMSG message, const char* expected) {
  std::vector<std::uint8_t> type;
  // The inner content type comes back as object-identifier text, possibly with a terminating NUL.
  // The byte after the expected length must be that terminator or the end, so "1.2.3" does not
  // accept "1.2.34".
  if (!MessageParam(message, CMSG_INNER_CONTENT_TYPE_PARAM, 0, type)) return false;
  const std::size_t length = std::strlen(expected);
  return type.size() >= length && std::memcmp(type.data(), expected, length) == 0 &&
         (type.size() == length || type[length] == 0);
}

bool HasOneSigner(HCRYPTMSG message) {
  DWORD count = 0;
  DWORD size = sizeof count;
  // Messages with zero or several signers are refused, so every later call can address signer
  // index 0.
  return ::CryptMsgGetParam(message, CMSG_SIGNER_COUNT_PARAM, 0, &count, &size) && count == 1;
}

unique_crypt_msg DecodeMessage(const std::uint8_t* data, std::size_t size) {
  unique_crypt_msg message(::CryptMsgOpenToDecode(kEncoding, 0, 0, 0, nullptr, nullptr));
  // The size is checked against MAXDWORD before the narrowing cast. The final TRUE marks this
  // single update as the last, so the whole message decodes at once. Any failure returns an empty
  // handle, which every caller tests.
  if (!message || size > MAXDWORD || !::CryptMsgUpdate(message.get(), data, static_cast<DWORD>(size), TRUE)) {
    return unique_crypt_msg();
  }
  return message;
}

// The signer's message digest (an authenticated attribute) must be the
// SHA-256 of the bytes it covers. Some implementations of the system's
// cryptography (Wine's) verify the signature over the attributes but never
// compare this digest with content other than plain data, so the check is
// made here, on every platform alike.
bool MessageDigestMatches(HCRYPTMSG message, const std::uint8_t* digested, std::size_t digested_size) {
  std::vector<std::uint8_t> info_bytes;
  // The signer info is a flat blob whose pointers lead into this same vector, so info_bytes must
  // outlive every use of info. The size test guards the cast.
  if (!MessageParam(message, CMSG_SIGNER_INFO_PARAM, 0, info_bytes) || info_bytes.size() < sizeof(CMSG_SIGNER_INFO)) {
    return false;
  }
  const auto* info = reinterpret_cast<const CMSG_SIGNER_INFO*>(info_bytes.data());
  if (info->HashAlgorithm.pszObjId == nullptr || std::strcmp(info->HashAlgorithm.pszObjId, kSha256Algorithm) != 0) {
    return false;
  }
  const CRYPT_ATTRIBUTE* digest = nullptr;
  for (DWORD i = 0; i < info->AuthAttrs.cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = info->AuthAttrs.rgAttr[i];
    if (attribute.pszObjId == nullptr || std::strcmp(attribute.pszObjId, kMessageDigestAttribute) != 0) continue;
    // A second message-digest attribute, or one that holds other than one value, rejects the
    // signature instead of choosing between them.
    if (digest != nullptr || attribute.cValue != 1) return false;
    digest = &attribute;
  }
  DWORD size = 0;
  // Uses the same size-then-data pattern. The decoded result is a CRYPT_DATA_BLOB header whose
  // pbData points further into the same buffer.
  if (digest == nullptr || !::CryptDecodeObjectEx(kEncoding, X509_OCTET_STRING, digest->rgValue[0].pbData,
                                                  digest->rgValue[0].cbData, 0, nullptr, nullptr, &size)) {
    return false;
  }
  std::vector<std::uint8_t> decoded(size);
  if (!::CryptDecodeObjectEx(kEncoding, X509_OCTET_STRING, digest->rgValue[0].pbData, digest->rgValue[0].cbData, 0,
                             nullptr, decoded.data(), &size)) {
    return false;
  }
  const auto* expected = reinterpret_cast<const CRYPT_DATA_BLOB*>(decoded.data());
  std::uint8_t actual[readiness::kSha256Size];
  // The stored digest must be exactly 32 bytes before it is compared with the hash of the covered
  // bytes.
  return expected->cbData == sizeof actual && readiness::Sha256(digested, digested_size, actual) &&
         std::memcmp(expected->pbData, actual, sizeof actual) == 0;
}

// The certificate of the message's only signer, taken from the message's
// own certificates, once its signature over the message verified and its
// message digest matched the `digested` bytes of the content.
unique_cert_context VerifiedSigner(HCRYPTMSG message, HCERTSTORE store, const std::uint8_t* digested,
                                   std::size_t digested_size) {
  std::vector<std::uint8_t> signer_id;
  // The signer's issuer and serial number find its certificate in the message's own store. No
  // chain or trust is judged here, only that this certificate made the signature.
  if (!MessageParam(message, CMSG_SIGNER_CERT_INFO_PARAM, 0, signer_id) || signer_id.size() < sizeof(CERT_INFO)) {
    return unique_cert_context();
  }
  unique_cert_context certificate(
      ::CertGetSubjectCertificateFromStore(store, kEncoding, reinterpret_cast<CERT_INFO*>(signer_id.data())));
  if (!certificate) return certificate;
  CMSG_CTRL_VERIFY_SIGNATURE_EX_PARA verify{};
  verify.cbSize = sizeof verify;
  verify.dwSignerIndex = 0;
  verify.dwSignerType = CMSG_VERIFY_SIGNER_CERT;
  verify.pvSigner = const_cast<CERT_CONTEXT*>(certificate.get());
  // The signature over the attributes is verified first, then the digest over the content; both
  // must pass before the certificate is returned.
  if (!::CryptMsgControl(message, 0, CMSG_CTRL_VERIFY_SIGNATURE_EX, &verify) ||
      !MessageDigestMatches(message, digested, digested_size)) {
    return unique_cert_context();
  }
  return certificate;
}

Result ReadIdentity(IAppxPackageReader* reader, PackageFacts& facts) {
  const Result unreadable{result_code::kPackageIdentity};
  unique_com<IAppxManifestReader> manifest;
  unique_com<IAppxManifestPackageId> id;
  if (FAILED(reader->GetManifest(manifest.put())) || !manifest || FAILED(manifest.get()->GetPackageId(id.put())) ||
      !id) {
    return unreadable;
  }
  unique_cotaskmem_string name;
  unique_cotaskmem_string publisher;
  unique_cotaskmem_string full_name;
  UINT64 version = 0;
  APPX_PACKAGE_ARCHITECTURE architecture = APPX_PACKAGE_ARCHITECTURE_NEUTRAL;
  if (FAILED(id.get()->GetName(name.put())) || FAILED(id.get()->GetPublisher(publisher.put())) ||
      FAILED(id.get()->GetVersion(&version)) || FAILED(id.get()->GetArchitecture(&architecture)) ||
      FAILED(id.get()->GetPackageFullName(full_name.put())) || !name || !publisher || !full_name) {
    return unreadable;
  }
  // Unknown architecture values fail here instead of becoming text.
  switch (architecture) {
    case APPX_PACKAGE_ARCHITECTURE_X86:
      facts.architecture = L"x86";
      break;
    case APPX_PACKAGE_ARCHITECTURE_ARM:
      facts.architecture = L"arm";
      break;
    case APPX_PACKAGE_ARCHITECTURE_X64:
      facts.architecture = L"x64";
      break;
    case APPX_PACKAGE_ARCHITECTURE_NEUTRAL:
      facts.architecture = L"neutral";
      break;
    case APPX_PACKAGE_ARCHITECTURE_ARM64:
      facts.architecture = L"arm64";
      break;
    default:
      return unreadable;
  }
  facts.name = name.get();
  facts.publisher = publisher.get();
  facts.full_name = full_name.get();
  // The manifest's "a.b.c.d", from the four 16-bit parts of the packed version.
  facts.version.clear();
  for (int shift = 48; shift >= 0; shift -= 16) {
    facts.version += std::to_wstring((version >> shift) & 0xFFFF);
    if (shift != 0) facts.version += L'.';
  }
  return Result{};
}

bool ReadSignatureFile(IAppxPackageReader* reader, std::vector<std::uint8_t>& bytes) {
  unique_com<IAppxFile> file;
  unique_com<IStream> stream;
  UINT64 size = 0;
  // A zero size is also refused, so an empty signature never reaches decoding.
  if (FAILED(reader->GetFootprintFile(APPX_FOOTPRINT_FILE_TYPE_SIGNATURE, file.put())) || !file ||
      FAILED(file.get()->GetSize(&size)) || size == 0 || size > kMaxSignatureFileSize ||
      FAILED(file.get()->GetStream(stream.put())) || !stream) {
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ULONG read = 0;
    // A stream may return fewer bytes than asked for, so reading continues. A read of zero before
    // the end is treated as a truncated file.
    if (FAILED(stream.get()->Read(bytes.data() + done, static_cast<ULONG>(bytes.size() - done), &read)) || read == 0) {
      return false;
    }
    done += read;
  }
  return true;
}

// An RFC 3161 time-stamp token: its one signer's signature must verify and
// its TSTInfo must carry the SHA-256 of the package signer's signature.
bool ReadRfc3161Timestamp(const CRYPT_ATTR_BLOB& token, const std::vector<std::uint8_t>& signer_signature,
                          UpdateText& certificate_sha256) {
  unique_crypt_msg message = DecodeMessage(token.pbData, token.cbData);
  // A token is itself a signed message: it must carry time-stamp token content and exactly one
  // signer.
  if (!message || !HasContentType(message.get(), kTimestampTokenContent) || !HasOneSigner(message.get())) {
    return false;
  }
  // This store holds the token's own certificates, so the time-stamp authority is looked up among
  // what the token carries.
  unique_cert_store store(::CertOpenStore(CERT_STORE_PROV_MSG, kEncoding, 0, 0, message.get()));
  if (!store) return false;
  std::vector<std::uint8_t> content;
  ByteRange info_range;
  // UnwrapEncapsulatedContent gives the range of bytes that VerifiedSigner hashes and
  // ReadTimestampImprint parses.
  if (!MessageParam(message.get(), CMSG_CONTENT_PARAM, 0, content) ||
      !UnwrapEncapsulatedContent(content.data(), content.size(), info_range)) {
    return false;
  }
  const std::uint8_t* info = content.data() + info_range.offset;
  unique_cert_context authority = VerifiedSigner(message.get(), store.get(), info, info_range.size);
  TimestampImprint imprint;
  if (!authority || !ReadTimestampImprint(info, info_range.size, imprint)) return false;
  std::uint8_t expected[readiness::kSha256Size];
  // The imprint must name SHA-256, and its hashed message must equal the SHA-256 of the package
  // signer's signature value. This ties the token to that signature alone.
  if (imprint.algorithm.size != sizeof kSha256ObjectIdentifier ||
      std::memcmp(info + imprint.algorithm.offset, kSha256ObjectIdentifier, sizeof kSha256ObjectIdentifier) != 0 ||
      imprint.hashed_message.size != sizeof expected ||
      !readiness::Sha256(signer_signature.data(), signer_signature.size(), expected) ||
      std::memcmp(info + imprint.hashed_message.offset, expected, sizeof expected) != 0) {
    return false;
  }
  return CertificateSha256(authority.get(), certificate_sha256);
}

// A PKCS #9 countersignature: a signer info over the package signer's
// signature, whose certificate travels with the package signature's own.
bool ReadPkcs9Timestamp(HCRYPTMSG message, HCERTSTORE store, const CRYPT_ATTR_BLOB& countersignature,
                        const PackageSignatureSystem& system, UpdateText& certificate_sha256) {
  DWORD size = 0;
  // Decoded in two passes like the other blobs. The result is a CMSG_SIGNER_INFO whose issuer and
  // serial number identify the time-stamp authority.
  if (!::CryptDecodeObjectEx(kEncoding, PKCS7_SIGNER_INFO, countersignature.pbData, countersignature.cbData, 0, nullptr,
                             nullptr, &size)) {
    return false;
  }
  std::vector<std::uint8_t> decoded(size);
  if (!::CryptDecodeObjectEx(kEncoding, PKCS7_SIGNER_INFO, countersignature.pbData, countersignature.cbData, 0, nullptr,
                             decoded.data(), &size)) {
    return false;
  }
  const auto* signer_info = reinterpret_cast<const CMSG_SIGNER_INFO*>(decoded.data());
  CERT_INFO id{};
  id.Issuer = signer_info->Issuer;
  id.SerialNumber = signer_info->SerialNumber;
  unique_cert_context authority(::CertGetSubjectCertificateFromStore(store, kEncoding, &id));
  std::vector<std::uint8_t> signer;
  // CMSG_ENCODED_SIGNER yields the package signer's encoded signer info, which is what the
  // countersignature covers. The check runs through the PackageSignatureSystem given to
  // ReadPackageFacts.
  if (!authority || !MessageParam(message, CMSG_ENCODED_SIGNER, 0, signer) ||
      !system.verify_countersignature(signer.data(), static_cast<DWORD>(signer.size()), countersignature.pbData,
                                      countersignature.cbData, authority.get())) {
    return false;
  }
  return CertificateSha256(authority.get(), certificate_sha256);
}

// The time-stamp among the signer's unsigned attributes: an RFC 3161 token
// if there is one, else a PKCS #9 countersignature.
bool ReadTimestamp(HCRYPTMSG message, HCERTSTORE store, const PackageSignatureSystem& system,
                   UpdateText& certificate_sha256) {
  // The signer information holds both the signer's signature value (what
  // a time stamp covers) and its unsigned attributes.
  std::vector<std::uint8_t> info_bytes;
  if (!MessageParam(message, CMSG_SIGNER_INFO_PARAM, 0, info_bytes) || info_bytes.size() < sizeof(CMSG_SIGNER_INFO)) {
    return false;
  }
  const auto* info = reinterpret_cast<const CMSG_SIGNER_INFO*>(info_bytes.data());
  // The signature value is copied out as plain bytes for the RFC 3161 hash.
  const std::vector<std::uint8_t> signer_signature(info->EncryptedHash.pbData,
                                                   info->EncryptedHash.pbData + info->EncryptedHash.cbData);
  const CRYPT_ATTRIBUTES* attributes = &info->UnauthAttrs;
  const CRYPT_ATTRIBUTE* rfc3161 = nullptr;
  const CRYPT_ATTRIBUTE* pkcs9 = nullptr;
  for (DWORD i = 0; i < attributes->cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = attributes->rgAttr[i];
    // Attributes with several values are skipped, and of each kind only the first one found is
    // kept.
    if (attribute.pszObjId == nullptr || attribute.cValue != 1) continue;
    if (std::strcmp(attribute.pszObjId, kRfc3161CounterSignature) == 0 && rfc3161 == nullptr) rfc3161 = &attribute;
    if (std::strcmp(attribute.pszObjId, kPkcs9CounterSignature) == 0 && pkcs9 == nullptr) pkcs9 = &attribute;
  }
  // A present RFC 3161 token decides alone: if it fails, a PKCS #9 countersignature is not tried.
  if (rfc3161 != nullptr) return ReadRfc3161Timestamp(rfc3161->rgValue[0], signer_signature, certificate_sha256);
  if (pkcs9 != nullptr) return ReadPkcs9Timestamp(message, store, pkcs9->rgValue[0], system, certificate_sha256);
  return false;
}

Result ReadSignature(IAppxPackageReader* reader, const PackageSignatureSystem& system, PackageFacts& facts) {
  const Result bad_signature{result_code::kAuthenticode};
  std::vector<std::uint8_t> file;
  ByteRange framed;
  // UnframePackageSignature locates the message inside the footprint file, and only that range is
  // decoded.
  if (!ReadSignatureFile(reader, file) || !UnframePackageSignature(file.data(), file.size(), framed)) {
    return bad_signature;
  }
  unique_crypt_msg message = DecodeMessage(file.data() + framed.offset, framed.size);
  if (!message || !HasContentType(message.get(), kIndirectDataContent) || !HasOneSigner(message.get())) {
    return bad_signature;
  }
  unique_cert_store store(::CertOpenStore(CERT_STORE_PROV_MSG, kEncoding, 0, 0, message.get()));
  if (!store) return bad_signature;
  std::vector<std::uint8_t> content;
  ByteRange digested;
  // IndirectDataDigestedPart selects the bytes the signer's message digest covers, and
  // VerifiedSigner hashes exactly these.
  if (!MessageParam(message.get(), CMSG_CONTENT_PARAM, 0, content) ||
      !IndirectDataDigestedPart(content.data(), content.size(), digested)) {
    return bad_signature;
  }
  unique_cert_context signer =
      VerifiedSigner(message.get(), store.get(), content.data() + digested.offset, digested.size);
  // A signer that fails answers with the authenticode code. The time stamp is looked at only after
  // the signer passed, and its failure has a code of its own.
  if (!signer || !CertificateSha256(signer.get(), facts.signer_certificate_sha256)) return bad_signature;
  if (!ReadTimestamp(message.get(), store.get(), system, facts.timestamp_certificate_sha256)) {
    return Result{result_code::kTimestamp};
  }
  return Result{};
}

Result ReadFacts(const std::wstring& package_path, const PackageSignatureSystem& system, PackageFacts& facts) {
  const Result unreadable{result_code::kPackageIdentity};
  ComApartment apartment;
  // A thread already in a single-threaded apartment is accepted. Any other COM failure ends the
  // call as an unreadable package.
  if (!apartment.usable()) return unreadable;
  unique_com<IStream> stream;
  unique_com<IAppxFactory> factory;
  unique_com<IAppxPackageReader> reader;
  // STGM_SHARE_DENY_WRITE keeps other writers off the file while the stream is open, so identity
  // and signature are read from the same bytes.
  if (FAILED(::SHCreateStreamOnFileEx(package_path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL,
                                      FALSE, nullptr, stream.put())) ||
      !stream ||
      FAILED(::CoCreateInstance(appx::kClsidAppxFactory, nullptr, CLSCTX_INPROC_SERVER, appx::kIidAppxFactory,
                                reinterpret_cast<void**>(factory.put()))) ||
      !factory || FAILED(factory.get()->CreatePackageReader(stream.get(), reader.put())) || !reader) {
    return unreadable;
  }
  // Identity is read first, so a manifest that cannot be read ends the call before any signature
  // work.
  if (const Result identity = ReadIdentity(reader.get(), facts); !identity.ok()) return identity;
  return ReadSignature(reader.get(), system, facts);
}

}  // namespace

Result ReadPackageFacts(const std::wstring& package_path, PackageFacts& facts) noexcept {
  // Passes the real signature system to the overload that does the work.
  return ReadPackageFacts(package_path, RealPackageSignatureSystem(), facts);
}

Result ReadPackageFacts(const std::wstring& package_path, const PackageSignatureSystem& system,
                        PackageFacts& facts) noexcept {
  // The output is reset at once, so a failing call leaves nothing from an earlier call behind.
  facts = PackageFacts{};
  Result result{result_code::kPackageIdentity};
  try {
    // Results go into a local record that is moved out only on success, so partial facts never
    // reach the caller.
    PackageFacts read;
    result = ReadFacts(package_path, system, read);
    if (result.ok()) facts = std::move(read);
  } catch (const std::bad_alloc&) {
    // Nothing was read completely; the package cannot be judged.
    result = Result{result_code::kPackageIdentity};
  }
  return result;
}

}  // namespace zolmen::windows_updater
