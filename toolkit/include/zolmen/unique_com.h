#pragma once
// An owning COM interface pointer: released once when it goes out of scope.
#include <windows.h>
#include <unknwn.h>

#include "zolmen/unique_handle.h"

namespace zolmen {

template <typename Interface>
struct com_traits {
  using type = Interface*;
  static type invalid() noexcept { return nullptr; }
  static void close(type object) noexcept { object->Release(); }
};

template <typename Interface>
using unique_com = unique_any<com_traits<Interface>>;

}  // namespace zolmen
