#pragma once
// Owning wrappers for the user-interface handles the tray creates.
#include <windows.h>

#include "zolmen/unique_handle.h"

namespace zolmen::channels {

// Only icons this program loaded itself; shared system icons are never held.
struct icon_traits {
  using type = HICON;
  static type invalid() noexcept { return nullptr; }
  static void close(type icon) noexcept { ::DestroyIcon(icon); }
};

struct menu_traits {
  using type = HMENU;
  static type invalid() noexcept { return nullptr; }
  static void close(type menu) noexcept { ::DestroyMenu(menu); }
};

using unique_icon = zolmen::unique_any<icon_traits>;
using unique_menu = zolmen::unique_any<menu_traits>;

}  // namespace zolmen::channels
