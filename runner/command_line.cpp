#include "command_line.h"

#include <windows.h>
#include <shellapi.h>

#include "unique_handle.h"
#include "utf8.h"

namespace zolmen {

std::vector<std::string> ReadUtf8CommandLine() {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr) return {};
  const unique_local owner(reinterpret_cast<HLOCAL>(argv));

  std::vector<std::string> arguments;
  if (count > 1) arguments.reserve(static_cast<std::size_t>(count - 1));
  for (int i = 1; i < count; ++i) arguments.push_back(Utf16ToUtf8(argv[i]));
  return arguments;
}

}  // namespace zolmen
