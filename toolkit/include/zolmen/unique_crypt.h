#pragma once
// Owning wrappers for crypt32 objects (certificates, certificate stores,
// messages) and WinHTTP handles.
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include "zolmen/unique_handle.h"

namespace zolmen {

using unique_cert_context =
    unique_any<handle_traits<PCCERT_CONTEXT, decltype(&::CertFreeCertificateContext), ::CertFreeCertificateContext>>;

inline BOOL CloseCertificateStore(HCERTSTORE store) noexcept { return ::CertCloseStore(store, 0); }
using unique_cert_store =
    unique_any<handle_traits<HCERTSTORE, decltype(&CloseCertificateStore), CloseCertificateStore>>;

using unique_crypt_msg = unique_any<handle_traits<HCRYPTMSG, decltype(&::CryptMsgClose), ::CryptMsgClose>>;

// Sessions, connections and requests alike.
using unique_hinternet = unique_any<handle_traits<HINTERNET, decltype(&::WinHttpCloseHandle), ::WinHttpCloseHandle>>;

}  // namespace zolmen
