#pragma once
// Restrictions on where the process may load libraries from. They govern
// every library loaded after the call; the executable's own imports are
// already loaded by then.
namespace zolmen {

// Applies the DLL search policy and the image load policy, in that order.
// False (with a debugger message naming the failed step) when either fails.
[[nodiscard]] bool ApplyProcessHardening() noexcept;

}  // namespace zolmen
