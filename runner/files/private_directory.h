#pragma once
// A folder that only its owner (and the system) may use, for the durable
// stores of the host's services.
#include <string>

namespace zolmen::files {

// Creates the folder with the given security descriptor (SDDL) or accepts an
// existing one. False for an empty, over-long or ".."-bearing path, a failure,
// or something in its place that is not a plain folder (a file, a link).
[[nodiscard]] bool PreparePrivateDirectory(const std::wstring& path, const wchar_t* security_descriptor) noexcept;

// The descriptor of a folder private to the current user: protected (nothing
// inherited from the parent), full access for the token's user and for
// SYSTEM, inherited by every file and folder below. Empty when the token
// cannot be read.
[[nodiscard]] std::wstring CurrentUserPrivateDescriptor() noexcept;

// "<local application data>\ZOLMEN\<name>", the ZOLMEN folder made when
// missing (it is shared by the stores and keeps what it inherits; each
// store's own folder below it is made private by PreparePrivateDirectory).
// Empty when the known folder cannot be had.
[[nodiscard]] std::wstring VendorFolder(const wchar_t* name) noexcept;

}  // namespace zolmen::files
