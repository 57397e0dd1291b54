#pragma once
// A folder under the temporary folder for one test, not created yet (the
// code under test makes it, or the test does), removed with its files at
// the end. Header-only: shared by test programs of every layer.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace zolmen::test_support {

class ScratchFolder {
 public:
  // "<temp>\<prefix><process>-<ticks>-<count>".
  explicit ScratchFolder(const wchar_t* prefix) {
    static std::atomic<unsigned> next{0};
    wchar_t base[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, base);
    path_ = std::wstring(base) + prefix + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(++next);
    if (!path_.empty() && path_.back() == L'\\') path_.pop_back();
  }
  ~ScratchFolder() {
    for (const std::wstring& name : Files()) {
      const std::wstring file = File(name.c_str());
      ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
      ::DeleteFileW(file.c_str());
    }
    ::RemoveDirectoryW(path_.c_str());
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring File(const wchar_t* name) const { return path_ + L"\\" + name; }
  // Names of the files in the folder, sorted.
  std::vector<std::wstring> Files() const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    const HANDLE find = ::FindFirstFileW((path_ + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::wstring path_;
};

}  // namespace zolmen::test_support
