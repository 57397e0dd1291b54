#pragma once
// Text conversions and path helpers of the stand-in engine.
#include <string>
#include <string_view>

namespace standin {

// UTF-16 ↔ UTF-8; invalid input converts to an empty string.
std::string ToUtf8(std::wstring_view text);
std::wstring ToWide(std::string_view text);

// The folder of the running executable, without a trailing separator.
std::wstring ExecutableFolder();

// The executable's file name without folder and extension ("ZOLMEN").
std::wstring ExecutableBaseName();

// Relative paths count from the executable's folder, as for the real engine.
std::wstring ResolveAgainstExecutable(const std::wstring& path);

// A quoted, escaped rendering of bytes: printable ASCII as is, \" \\ \n \r
// \t, everything else as \xNN. An empty string shows as "".
std::string QuoteBytes(std::string_view bytes);

// The value of an environment variable as UTF-16; empty when unset.
std::wstring EnvironmentValue(const wchar_t* name);

}  // namespace standin
