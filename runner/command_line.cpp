#include "command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "zolmen/unique_handle.h"
#include "utf8.h"

namespace zolmen {
namespace {

// The split block holds every argument, link text included: its strings are
// zeroed before the block goes back to the system.
class ArgumentWipe {
 public:
  ArgumentWipe(wchar_t** argv, int count) noexcept : argv_(argv), count_(count) {}
  ~ArgumentWipe() {
    for (int i = 1; i < count_; ++i) ::SecureZeroMemory(argv_[i], ::wcslen(argv_[i]) * sizeof(wchar_t));
  }
  ArgumentWipe(const ArgumentWipe&) = delete;
  ArgumentWipe& operator=(const ArgumentWipe&) = delete;

 private:
  wchar_t** argv_;
  int count_;
};

}  // namespace

std::vector<std::string> ReadUtf8CommandLine() {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr) return {};
  const unique_local owner(reinterpret_cast<HLOCAL>(argv));
  const ArgumentWipe wipe(argv, count);  // runs before the block is freed

  std::vector<std::string> arguments;
  if (count > 1) arguments.reserve(static_cast<std::size_t>(count - 1));
  for (int i = 1; i < count; ++i) arguments.push_back(Utf16ToUtf8(argv[i]));
  return arguments;
}

}  // namespace zolmen
