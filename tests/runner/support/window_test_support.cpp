/*
 * Shared waiting and lookup helpers for the runner's test programs. They wait for a condition with
 * or without pumping messages, and find the executable's folder and a Flutter runner window of a
 * process. They also list everything under local application data, so a test can compare snapshots
 * taken before and after.
 */
#include "window_test_support.h"

#include <shlobj.h>
#include <standin_channel_client.h>

#include <algorithm>

namespace zolmen::test_support {

void PumpUntil(const std::function<bool()>& done, DWORD timeout_ms) {
  static_cast<void>(flutter_standin::PumpMessagesUntil(done, timeout_ms));
}

bool WaitFor(const std::function<bool()>& done, DWORD timeout_ms) {
  // done() is checked at least once, even with a timeout of 0, and the result is false only once
  // the deadline has passed.
  const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
  while (!done()) {
    if (::GetTickCount64() > deadline) return false;
    ::Sleep(20);
  }
  return true;
}

std::wstring BinFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring file(path, length);
  // Cuts at the last slash or backslash; with neither, find_last_of gives npos and the whole path
  // is kept.
  return file.substr(0, file.find_last_of(L"\\/"));
}

HWND MainWindowOf(DWORD process_id) {
  struct Search {
    DWORD process_id;
    HWND found;
  } search{process_id, nullptr};
  ::EnumWindows(
      [](HWND window, LPARAM lparam) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lparam);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        wchar_t class_name[64] = {};
        ::GetClassNameW(window, class_name, 64);
        // EnumWindows visits top-level windows only, and returning FALSE at the first match ends
        // the walk, so the first matching window wins.
        if (owner == s->process_id && std::wstring(class_name) == L"FLUTTER_RUNNER_WIN32_WINDOW") {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

namespace {

// Folders that other test programs fill while a test runs; "ZOLMEN" itself
// only as the parent of the storage library's root.
bool WrittenByOtherTests(const std::wstring& entry) {
  static const std::wstring kOwned[] = {L"ZOLMEN\\RizuduRovoPlatform", L"ZolmenStandinKeys"};
  // "ZOLMEN" itself is matched exactly, while the owned folders match as prefixes, so everything
  // beneath them is left out as well.
  if (entry == L"ZOLMEN") return true;
  for (const std::wstring& owned : kOwned) {
    if (entry.compare(0, owned.size(), owned) == 0) return true;
  }
  return false;
}

void CollectEntries(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>& out) {
  WIN32_FIND_DATAW entry;
  const HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    if (!WrittenByOtherTests(prefix + name)) out.push_back(prefix + name);
    // Excluded folders are still walked, so children of "ZOLMEN" other than the owned folder are
    // listed.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CollectEntries(folder + L"\\" + name, prefix + name + L"\\", out);
    }
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
}

}  // namespace

std::vector<std::wstring> LocalAppDataEntries() {
  std::vector<std::wstring> entries;
  PWSTR folder = nullptr;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) {
    CollectEntries(folder, L"", entries);
    ::CoTaskMemFree(folder);
  }
  // Sorted so that two snapshots compare equal whatever order FindNextFileW returned entries in.
  // When the folder cannot be found, the list is empty.
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace zolmen::test_support
