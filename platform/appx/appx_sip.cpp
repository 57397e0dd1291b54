// The subject interface package for app packages (.msix, .appx): it tells
// the trust provider that such a file is ours, hands it the package
// signature (the PKCS #7 inside AppxSignature.p7x, after its "PKCX" tag),
// and checks that the digests the signature covers are the package's own.
// Writing signatures is not offered.
//
// Wine 8's generic trust provider asks this package only for the file's
// kind and its signature, never to verify the indirect data: alone it would
// accept a signature over other content. So the stand-in also refuses to
// hand out a signature whose digests do not match the package
// (TRUST_E_BAD_DIGEST), which gives the answer Windows gives for such a
// file.
#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <mssip.h>

#include <zolmen/unique_handle.h>

#include <cstring>
#include <string>
#include <vector>

#include "package_contents.h"
#include "registration.h"

namespace zolmen::appx_standin {
namespace {

// The subject GUID of app packages, {0AC5DF4B-CE07-4DE2-B76E-23C839A09FD1}.
GUID kAppxSubject = {0x0AC5DF4B, 0xCE07, 0x4DE2, {0xB7, 0x6E, 0x23, 0xC8, 0x39, 0xA0, 0x9F, 0xD1}};

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr std::uint8_t kSignatureTag[] = {'P', 'K', 'C', 'X'};
constexpr LONGLONG kMaxPackageSize = 256ll * 1024 * 1024;

using unique_crypt_msg = unique_any<handle_traits<HCRYPTMSG, decltype(&::CryptMsgClose), ::CryptMsgClose>>;

bool EndsWith(const std::wstring& text, const wchar_t* suffix) {
  const std::size_t length = wcslen(suffix);
  return text.size() >= length && _wcsicmp(text.c_str() + text.size() - length, suffix) == 0;
}

bool ReadHandle(HANDLE file, std::vector<std::uint8_t>& bytes) {
  LARGE_INTEGER size{};
  LARGE_INTEGER start{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart > kMaxPackageSize ||
      !SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
    return false;
  }
  bytes.assign(static_cast<std::size_t>(size.QuadPart), 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD read = 0;
    if (!ReadFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &read, nullptr) || read == 0) {
      return false;
    }
    done += read;
  }
  return true;
}

bool ReadSubject(const SIP_SUBJECTINFO* subject, std::vector<std::uint8_t>& bytes) {
  if (subject->hFile != nullptr && subject->hFile != INVALID_HANDLE_VALUE) return ReadHandle(subject->hFile, bytes);
  if (subject->pwsFileName == nullptr) return false;
  unique_file file(CreateFileW(subject->pwsFileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  return file && ReadHandle(file.get(), bytes);
}

// The package and its signature's PKCS #7 bytes; the last error says why not.
bool OpenSignedPackage(const SIP_SUBJECTINFO* subject, OpenedPackage& package, std::vector<std::uint8_t>& message) {
  std::vector<std::uint8_t> bytes;
  if (subject == nullptr || !ReadSubject(subject, bytes)) {
    SetLastError(static_cast<DWORD>(CRYPT_E_FILE_ERROR));
    return false;
  }
  if (const HRESULT status = OpenPackage(std::move(bytes), package); FAILED(status)) {
    SetLastError(static_cast<DWORD>(status));
    return false;
  }
  std::vector<std::uint8_t> framed;
  if (!ReadPackageFile(package, kSignatureName, framed) || framed.size() <= sizeof(kSignatureTag) ||
      std::memcmp(framed.data(), kSignatureTag, sizeof(kSignatureTag)) != 0) {
    SetLastError(static_cast<DWORD>(TRUST_E_NOSIGNATURE));
    return false;
  }
  message.assign(framed.begin() + sizeof(kSignatureTag), framed.end());
  return true;
}

// The digest algorithm and digest that the signature's SpcIndirectDataContent names.
bool ReadIndirectDigest(const std::vector<std::uint8_t>& message, std::string& algorithm,
                        std::vector<std::uint8_t>& digest) {
  unique_crypt_msg decoder(CryptMsgOpenToDecode(kEncoding, 0, 0, 0, nullptr, nullptr));
  if (!decoder || !CryptMsgUpdate(decoder.get(), message.data(), static_cast<DWORD>(message.size()), TRUE)) {
    return false;
  }
  DWORD size = 0;
  if (!CryptMsgGetParam(decoder.get(), CMSG_CONTENT_PARAM, 0, nullptr, &size)) return false;
  std::vector<std::uint8_t> content(size);
  if (!CryptMsgGetParam(decoder.get(), CMSG_CONTENT_PARAM, 0, content.data(), &size)) return false;
  content.resize(size);
  DWORD decoded_size = 0;
  if (!CryptDecodeObjectEx(kEncoding, SPC_INDIRECT_DATA_CONTENT_STRUCT, content.data(),
                           static_cast<DWORD>(content.size()), 0, nullptr, nullptr, &decoded_size)) {
    return false;
  }
  std::vector<std::uint8_t> decoded(decoded_size);
  if (!CryptDecodeObjectEx(kEncoding, SPC_INDIRECT_DATA_CONTENT_STRUCT, content.data(),
                           static_cast<DWORD>(content.size()), 0, nullptr, decoded.data(), &decoded_size)) {
    return false;
  }
  const auto* indirect = reinterpret_cast<const SPC_INDIRECT_DATA_CONTENT*>(decoded.data());
  if (indirect->DigestAlgorithm.pszObjId == nullptr) return false;
  algorithm = indirect->DigestAlgorithm.pszObjId;
  digest.assign(indirect->Digest.pbData, indirect->Digest.pbData + indirect->Digest.cbData);
  return true;
}

// The package digests are SHA-256 (the block map's hash method).
bool MatchesPackage(const OpenedPackage& package, const std::string& algorithm,
                    const std::vector<std::uint8_t>& digest) {
  std::vector<std::uint8_t> expected;
  return algorithm == szOID_NIST_sha256 && ComputePackageDigest(package, expected) && expected == digest;
}

BOOL NotSupported() {
  SetLastError(static_cast<DWORD>(E_NOTIMPL));
  return FALSE;
}

}  // namespace
}  // namespace zolmen::appx_standin

namespace appx = zolmen::appx_standin;

// A handle alone says nothing about the file's kind; the name does.
extern "C" BOOL WINAPI AppxSipIsMyFileType(HANDLE, GUID*) { return FALSE; }

extern "C" BOOL WINAPI AppxSipIsMyFileType2(WCHAR* name, GUID* subject) {
  if (name == nullptr || subject == nullptr) return FALSE;
  const std::wstring file(name);
  if (!appx::EndsWith(file, L".msix") && !appx::EndsWith(file, L".appx")) return FALSE;
  *subject = appx::kAppxSubject;
  return TRUE;
}

extern "C" BOOL WINAPI AppxSipGetSignedDataMsg(SIP_SUBJECTINFO* subject, DWORD* encoding, DWORD index, DWORD* size,
                                               BYTE* message) {
  if (encoding == nullptr || size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (index != 0) {
    SetLastError(static_cast<DWORD>(TRUST_E_NOSIGNATURE));
    return FALSE;
  }
  appx::OpenedPackage package;
  std::vector<std::uint8_t> signature;
  if (!appx::OpenSignedPackage(subject, package, signature)) return FALSE;
  std::string algorithm;
  std::vector<std::uint8_t> digest;
  if (!appx::ReadIndirectDigest(signature, algorithm, digest)) {
    SetLastError(static_cast<DWORD>(TRUST_E_NOSIGNATURE));
    return FALSE;
  }
  *encoding = appx::kEncoding;
  const auto needed = static_cast<DWORD>(signature.size());
  // The trust provider asks for the size first, then for the signature: the
  // package's digests are checked once, before the signature is handed out
  // (the system hashes a package once as well).
  if (message == nullptr) {
    *size = needed;
    return TRUE;
  }
  if (!appx::MatchesPackage(package, algorithm, digest)) {
    SetLastError(static_cast<DWORD>(TRUST_E_BAD_DIGEST));
    return FALSE;
  }
  if (*size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(message, signature.data(), needed);
  *size = needed;
  return TRUE;
}

extern "C" BOOL WINAPI AppxSipVerifyIndirectData(SIP_SUBJECTINFO* subject, SIP_INDIRECT_DATA* indirect) {
  if (indirect == nullptr || indirect->DigestAlgorithm.pszObjId == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  appx::OpenedPackage package;
  std::vector<std::uint8_t> signature;
  if (!appx::OpenSignedPackage(subject, package, signature)) return FALSE;
  const std::vector<std::uint8_t> digest(indirect->Digest.pbData, indirect->Digest.pbData + indirect->Digest.cbData);
  if (!appx::MatchesPackage(package, indirect->DigestAlgorithm.pszObjId, digest)) {
    SetLastError(static_cast<DWORD>(TRUST_E_BAD_DIGEST));
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL WINAPI AppxSipPutSignedDataMsg(SIP_SUBJECTINFO*, DWORD, DWORD*, DWORD, BYTE*) {
  return appx::NotSupported();
}

extern "C" BOOL WINAPI AppxSipCreateIndirectData(SIP_SUBJECTINFO*, DWORD*, SIP_INDIRECT_DATA*) {
  return appx::NotSupported();
}

extern "C" BOOL WINAPI AppxSipRemoveSignedDataMsg(SIP_SUBJECTINFO*, DWORD) { return appx::NotSupported(); }

// Registers the functions above for the app package subject with the
// system's cryptography (HKLM, OID function sets of encoding type 0).
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  std::wstring module = appx::ThisModulePath();
  if (module.empty()) return HRESULT_FROM_WIN32(GetLastError());
  SIP_ADD_NEWPROVIDER provider{};
  provider.cbStruct = sizeof(provider);
  provider.pgSubject = &appx::kAppxSubject;
  provider.pwszDLLFileName = module.data();
  provider.pwszIsFunctionName = const_cast<WCHAR*>(L"AppxSipIsMyFileType");
  provider.pwszGetFuncName = const_cast<WCHAR*>(L"AppxSipGetSignedDataMsg");
  provider.pwszPutFuncName = const_cast<WCHAR*>(L"AppxSipPutSignedDataMsg");
  provider.pwszCreateFuncName = const_cast<WCHAR*>(L"AppxSipCreateIndirectData");
  provider.pwszVerifyFuncName = const_cast<WCHAR*>(L"AppxSipVerifyIndirectData");
  provider.pwszRemoveFuncName = const_cast<WCHAR*>(L"AppxSipRemoveSignedDataMsg");
  provider.pwszIsFunctionNameFmt2 = const_cast<WCHAR*>(L"AppxSipIsMyFileType2");
  return CryptSIPAddProvider(&provider) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  return CryptSIPRemoveProvider(&appx::kAppxSubject) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}
