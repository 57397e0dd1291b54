// Stands in for the system's app installer as the handler of the
// "ms-appinstaller:" scheme in a test prefix: it appends the URI it was
// started with, as one UTF-8 line, to the file named by the environment
// variable ZOLMEN_TEST_APPINSTALLER_LOG (a test sets it; the shell passes
// the caller's environment on), or else to
// %ProgramData%\ZOLMEN Test\ms-appinstaller.log. It shows nothing and
// installs nothing. Exit code 0 when the line was written, 1 otherwise.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <zolmen/unique_handle.h>

#include <string>

namespace {

std::wstring LogPath() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"ZOLMEN_TEST_APPINSTALLER_LOG", buffer, MAX_PATH);
  if (length > 0 && length < MAX_PATH) return std::wstring(buffer, length);
  zolmen::unique_cotaskmem_string folder;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, folder.put()))) return std::wstring();
  std::wstring path = std::wstring(folder.get()) + L"\\ZOLMEN Test";
  CreateDirectoryW(path.c_str(), nullptr);
  return path + L"\\ms-appinstaller.log";
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  }
  return out;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  zolmen::unique_local arguments(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!arguments || count < 2) return 1;
  const std::wstring uri = static_cast<wchar_t**>(arguments.get())[1];
  const std::wstring path = LogPath();
  if (path.empty()) return 1;
  zolmen::unique_file log(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!log) return 1;
  const std::string line = ToUtf8(uri) + "\n";
  DWORD written = 0;
  return WriteFile(log.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size()
             ? 0
             : 1;
}
