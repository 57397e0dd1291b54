// Encryption, decryption and export with a key's RSA pair. Only OAEP padding
// is offered; it is what the storage library uses.
#include <windows.h>
#include <ncrypt.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "objects.h"
#include "oaep.h"
#include "rsa.h"
#include "rsa_blob.h"
#include "status.h"

using namespace zolmen::ncrypt_standin;

namespace {

// The three padding choices; read_oaep takes these bits out of the flags and requires that exactly
// the OAEP bit is set.
constexpr DWORD kPaddingFlags = NCRYPT_NO_PADDING_FLAG | NCRYPT_PAD_PKCS1_FLAG | NCRYPT_PAD_OAEP_FLAG;

// Checks the flags and padding description shared by encrypt and decrypt.
SECURITY_STATUS read_oaep(const void* padding_info, DWORD flags, OaepParameters& parameters) noexcept {
  // Any flag other than padding or silent fails first, before the padding is looked at.
  if (has_foreign_flags(flags, kPaddingFlags | NCRYPT_SILENT_FLAG)) return NTE_BAD_FLAGS;
  const DWORD padding = flags & kPaddingFlags;
  // A lone no-padding or PKCS1 flag reports not supported, while no padding bit or a mix such as
  // OAEP | PKCS1 falls through to NTE_INVALID_PARAMETER.
  if (padding == NCRYPT_NO_PADDING_FLAG || padding == NCRYPT_PAD_PKCS1_FLAG) return NTE_NOT_SUPPORTED;
  if (padding != NCRYPT_PAD_OAEP_FLAG) return NTE_INVALID_PARAMETER;
  if (padding_info == nullptr) return NTE_INVALID_PARAMETER;
  BCRYPT_OAEP_PADDING_INFO info{};
  // Only the struct is copied; parameters keep pointers into the caller's algorithm name and
  // label, so they are valid just for this call. A null label is accepted when its size is 0.
  std::memcpy(&info, padding_info, sizeof(info));
  if (info.pszAlgId == nullptr || (info.pbLabel == nullptr && info.cbLabel != 0)) return NTE_INVALID_PARAMETER;
  parameters.hash_algorithm = info.pszAlgId;
  parameters.label = info.pbLabel;
  parameters.label_size = info.cbLabel;
  return ERROR_SUCCESS;
}

// The key's pair, or the status that says why it cannot be used.
SECURITY_STATUS usable_pair(const KeyState& key, RsaBlobView& view) noexcept {
  // The blob is parsed again on every call instead of being kept in parsed form.
  if (!key.finalized) return NTE_BAD_KEY_STATE;
  if (!parse_rsa_full_private_blob(key.private_blob.data(), key.private_blob.size(), view)) return NTE_BAD_KEY;
  return ERROR_SUCCESS;
}

SECURITY_STATUS encrypt(const KeyState& key, PBYTE input, DWORD input_size, const void* padding_info, PBYTE output,
                        DWORD output_size, DWORD* result, DWORD flags) {
  OaepParameters parameters;
  if (const SECURITY_STATUS s = read_oaep(padding_info, flags, parameters); s != ERROR_SUCCESS) return s;
  // Encrypt accepts a null input when its size is 0, for an empty message, whereas decrypt refuses
  // any null input.
  if (input == nullptr && input_size != 0) return NTE_INVALID_PARAMETER;
  RsaBlobView view;
  if (const SECURITY_STATUS s = usable_pair(key, view); s != ERROR_SUCCESS) return s;
  // result is set to the modulus length before the output checks, so a size query with a null
  // output, as well as a too-small buffer, reports k.
  const std::size_t k = modulus_bytes(view);
  *result = static_cast<DWORD>(k);
  if (output == nullptr) return ERROR_SUCCESS;
  if (output_size < k) return NTE_BUFFER_TOO_SMALL;

  SecureBytes encoded(k);
  if (const SECURITY_STATUS s = oaep_encode(parameters, input, input_size, encoded.data(), k); s != ERROR_SUCCESS) {
    return s;
  }
  return rsa_public_operation(view, encoded.data(), k, output);
}

SECURITY_STATUS decrypt(const KeyState& key, PBYTE input, DWORD input_size, const void* padding_info, PBYTE output,
                        DWORD output_size, DWORD* result, DWORD flags) {
  OaepParameters parameters;
  if (const SECURITY_STATUS s = read_oaep(padding_info, flags, parameters); s != ERROR_SUCCESS) return s;
  if (input == nullptr) return NTE_INVALID_PARAMETER;
  RsaBlobView view;
  if (const SECURITY_STATUS s = usable_pair(key, view); s != ERROR_SUCCESS) return s;
  // Only decrypt checks key_usage; encrypt does not.
  if ((key.key_usage & NCRYPT_ALLOW_DECRYPT_FLAG) == 0) return NTE_PERM;
  const std::size_t k = modulus_bytes(view);
  // The size query does not decrypt: it answers the largest possible
  // plaintext, the modulus length, as the platform's provider does for RSA.
  if (output == nullptr) {
    *result = static_cast<DWORD>(k);
    return ERROR_SUCCESS;
  }
  // The ciphertext must be exactly the modulus length; with a 256-byte modulus only 256-byte
  // inputs pass.
  if (input_size != k) return NTE_BAD_DATA;

  SecureBytes encoded(k);
  if (const SECURITY_STATUS s = rsa_private_operation(view, input, input_size, encoded.data()); s != ERROR_SUCCESS) {
    return s;
  }
  SecureBytes message;
  if (const SECURITY_STATUS s = oaep_decode(parameters, encoded.data(), k, message); s != ERROR_SUCCESS) return s;
  *result = static_cast<DWORD>(message.size());
  if (output_size < message.size()) return NTE_BUFFER_TOO_SMALL;
  if (!message.empty()) std::memcpy(output, message.data(), message.size());
  return ERROR_SUCCESS;
}

// BCRYPT_RSAPUBLIC_BLOB or BCRYPT_RSAPRIVATE_BLOB cut from the full blob; the
// full private blob itself is returned as stored.
SECURITY_STATUS build_blob(const KeyState& key, const RsaBlobView& view, LPCWSTR type, SecureBytes& blob) {
  // Blob type names are matched without regard to case, and any other name reports not supported.
  const bool public_only = same_text_ignoring_case(type, BCRYPT_RSAPUBLIC_BLOB);
  const bool private_parts = same_text_ignoring_case(type, BCRYPT_RSAPRIVATE_BLOB);
  const bool full = same_text_ignoring_case(type, BCRYPT_RSAFULLPRIVATE_BLOB);
  if (!public_only && !private_parts && !full) return NTE_NOT_SUPPORTED;
  // Private material leaves only when the key was made for plaintext export.
  if (!public_only && (key.export_policy & NCRYPT_ALLOW_PLAINTEXT_EXPORT_FLAG) == 0) return NTE_NOT_SUPPORTED;
  if (full) {
    blob = SecureBytes(key.private_blob.data(), key.private_blob.size());
    return ERROR_SUCCESS;
  }
  // The header is followed by the public exponent and the modulus, then by prime1 and prime2 for
  // the private form; the public form sets both prime sizes to 0.
  BCRYPT_RSAKEY_BLOB header{};
  header.Magic = public_only ? BCRYPT_RSAPUBLIC_MAGIC : BCRYPT_RSAPRIVATE_MAGIC;
  header.BitLength = view.bits;
  header.cbPublicExp = static_cast<ULONG>(view.public_exponent.size);
  header.cbModulus = static_cast<ULONG>(view.modulus.size);
  header.cbPrime1 = public_only ? 0 : static_cast<ULONG>(view.prime1.size);
  header.cbPrime2 = public_only ? 0 : static_cast<ULONG>(view.prime2.size);
  const ByteView parts[] = {view.public_exponent, view.modulus, view.prime1, view.prime2};
  const std::size_t part_count = public_only ? 2 : 4;
  // For a public blob with a 3-byte exponent and a 256-byte modulus, size is sizeof(header) + 259.
  std::size_t size = sizeof(header);
  for (std::size_t i = 0; i < part_count; ++i) size += parts[i].size;
  blob.assign_zeros(size);
  std::memcpy(blob.data(), &header, sizeof(header));
  std::size_t at = sizeof(header);
  for (std::size_t i = 0; i < part_count; ++i) {
    std::memcpy(blob.data() + at, parts[i].data, parts[i].size);
    at += parts[i].size;
  }
  return ERROR_SUCCESS;
}

// Both directions look the key up, need a result size and run under the
// key's own lock.
template <typename Operation>
SECURITY_STATUS with_key(NCRYPT_KEY_HANDLE handle, DWORD* result_size, Operation operation) {
  // The handle is checked before result_size, so a bad handle with a null result pointer reports
  // NTE_INVALID_HANDLE. The shared_ptr copy keeps the key state alive for the whole call while its
  // lock is held.
  return guarded([&]() -> SECURITY_STATUS {
    const std::shared_ptr<KeyState> key = find_key(handle);
    if (key == nullptr) return NTE_INVALID_HANDLE;
    if (result_size == nullptr) return NTE_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(key->lock);
    return operation(*key);
  });
}

}  // namespace

extern "C" {

SECURITY_STATUS WINAPI NCryptEncrypt(NCRYPT_KEY_HANDLE hKey, PBYTE pbInput, DWORD cbInput, VOID* pPaddingInfo,
                                     PBYTE pbOutput, DWORD cbOutput, DWORD* pcbResult, DWORD dwFlags) {
  return with_key(hKey, pcbResult, [&](KeyState& key) {
    return encrypt(key, pbInput, cbInput, pPaddingInfo, pbOutput, cbOutput, pcbResult, dwFlags);
  });
}

SECURITY_STATUS WINAPI NCryptDecrypt(NCRYPT_KEY_HANDLE hKey, PBYTE pbInput, DWORD cbInput, VOID* pPaddingInfo,
                                     PBYTE pbOutput, DWORD cbOutput, DWORD* pcbResult, DWORD dwFlags) {
  return with_key(hKey, pcbResult, [&](KeyState& key) {
    return decrypt(key, pbInput, cbInput, pPaddingInfo, pbOutput, cbOutput, pcbResult, dwFlags);
  });
}

SECURITY_STATUS WINAPI NCryptExportKey(NCRYPT_KEY_HANDLE hKey, NCRYPT_KEY_HANDLE hExportKey, LPCWSTR pszBlobType,
                                       NCryptBufferDesc* pParameterList, PBYTE pbOutput, DWORD cbOutput,
                                       DWORD* pcbResult, DWORD dwFlags) {
  (void)pParameterList;
  return guarded([&]() -> SECURITY_STATUS {
    // The checks run in order: handle, then blob type and result pointer, then flags, then export
    // key. The key lock is taken only after they all pass.
    const std::shared_ptr<KeyState> key = find_key(hKey);
    if (key == nullptr) return NTE_INVALID_HANDLE;
    if (pszBlobType == nullptr || pcbResult == nullptr) return NTE_INVALID_PARAMETER;
    if (has_foreign_flags(dwFlags, NCRYPT_SILENT_FLAG)) return NTE_BAD_FLAGS;
    // Wrapping the export under another key is not offered.
    if (hExportKey != 0) return NTE_NOT_SUPPORTED;
    std::lock_guard<std::mutex> guard(key->lock);
    RsaBlobView view;
    if (const SECURITY_STATUS s = usable_pair(*key, view); s != ERROR_SUCCESS) return s;
    SecureBytes blob;
    if (const SECURITY_STATUS s = build_blob(*key, view, pszBlobType, blob); s != ERROR_SUCCESS) return s;
    return answer_bytes(blob.data(), blob.size(), pbOutput, cbOutput, pcbResult);
  });
}

}  // extern "C"
