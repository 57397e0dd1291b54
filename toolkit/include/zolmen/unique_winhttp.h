#pragma once
// The owning wrapper for WinHTTP handles: sessions, connections and
// requests alike.
#include <windows.h>
#include <winhttp.h>

#include "zolmen/unique_handle.h"

namespace zolmen {

using unique_hinternet = unique_any<handle_traits<HINTERNET, decltype(&::WinHttpCloseHandle), ::WinHttpCloseHandle>>;

}  // namespace zolmen
