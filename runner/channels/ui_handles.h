#pragma once
// Owning wrappers for the user-interface handles the tray creates.
#include <windows.h>

#include "zolmen/unique_handle.h"

namespace zolmen::channels {

// Only icons this program loaded itself; shared system icons are never held.
using unique_icon = zolmen::unique_any<handle_traits<HICON, decltype(&::DestroyIcon), ::DestroyIcon>>;
using unique_menu = zolmen::unique_any<handle_traits<HMENU, decltype(&::DestroyMenu), ::DestroyMenu>>;

}  // namespace zolmen::channels
