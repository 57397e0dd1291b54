#pragma once
#include <windows.h>

#include <string>

namespace standin {

// Captures the window (frame included) and writes it as PNG to path.
// Returns "WxH" on success, or a short reason.
[[nodiscard]] bool SaveWindowPng(HWND window, const std::wstring& path, std::string* outcome);

}  // namespace standin
