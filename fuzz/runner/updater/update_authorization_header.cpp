// The authorization header the update engine sends: built exactly when the
// binding handle is visible ASCII without quote or backslash (1 to 1024
// units) and the generation is 1 to 2147483647, and then it is one header
// line that gives back the three values unchanged.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "updater/engine/authorization_header.h"

using namespace zolmen::windows_updater;
using namespace zolmen::windows_updater::engine;
using zolmen::fuzz::InputReader;

namespace {

bool Oracle(const UpdateAuthorization& a) {
  if (a.binding_handle.empty() || a.binding_handle.size() > 1024) return false;
  for (const wchar_t c : a.binding_handle) {
    if (c < 0x21 || c > 0x7E || c == L'"' || c == L'\\') return false;
  }
  return a.generation >= 1 && a.generation <= 2147483647u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  UpdateAuthorization authorization;
  authorization.generation = in.Byte() % 4 == 0 ? 0x7FFFFFFFu + in.Byte() % 2 : in.Integer<std::uint32_t>();
  authorization.expires_at = in.Integer<std::uint64_t>();
  const std::size_t units = in.Bool() ? 1024 + in.Byte() % 2 : in.Byte() % 64;
  for (std::size_t i = 0; i < units; ++i) {
    authorization.binding_handle.push_back(in.remaining() == 0 ? L'a' : static_cast<wchar_t>(in.Byte() % 0x90));
  }
  zolmen::SecretWideText header;
  const bool built = BuildAuthorizationHeader(authorization, header);
  FUZZ_CHECK(built == Oracle(authorization));
  if (!built) {
    FUZZ_CHECK(header.empty());
    return 0;
  }
  const std::wstring expected = L"Authorization: ZolmenUpdate binding_handle=\"" + authorization.binding_handle +
                                L"\", generation=\"" + std::to_wstring(authorization.generation) +
                                L"\", expires_at=\"" + std::to_wstring(authorization.expires_at) + L"\"\r\n";
  FUZZ_CHECK(header.str() == expected);
  // One line: the only line break is the one that ends it.
  FUZZ_CHECK(header.str().find(L'\n') == header.str().size() - 1);
  return 0;
}
