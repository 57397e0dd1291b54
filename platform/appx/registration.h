#pragma once
// Registration of the stand-ins in a machine's registry (under Wine, the
// test prefix's): what a DLL's DllRegisterServer writes. Idempotent: a
// second registration writes the same values again.
#include <windows.h>

#include <string>

namespace zolmen::appx_standin {

// The full path of the DLL that holds this code.
[[nodiscard]] std::wstring ThisModulePath();

// HKLM\Software\Classes\CLSID\<clsid>\InprocServer32 = this DLL, threading
// model "Both".
[[nodiscard]] HRESULT RegisterInprocServer(const wchar_t* clsid, const wchar_t* description);
[[nodiscard]] HRESULT UnregisterInprocServer(const wchar_t* clsid);

}  // namespace zolmen::appx_standin
