#include "registered_messages.h"

namespace zolmen {

// Function-local statics: initialised once, and safely when two threads get
// there first at the same time.
UINT ShowExistingWindowMessage() noexcept {
  static const UINT message = ::RegisterWindowMessageW(L"ZOLMEN.DorivevAvazoduzi.ShowExistingWindow");
  return message;
}

UINT TaskbarCreatedMessage() noexcept {
  static const UINT message = ::RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

}  // namespace zolmen
