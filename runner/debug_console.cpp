/*
 * Gives a console-less process a console, then resynchronises C stdio, C++ iostreams and the
 * Flutter engine's output with it.
 */
#include "debug_console.h"

#include <windows.h>
#include <flutter_windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace zolmen {

void AttachDebugConsole() noexcept {
  if (!::AllocConsole()) return;

  FILE* reopened = nullptr;
  if (freopen_s(&reopened, "CONOUT$", "w", stdout) != 0) {
    _dup2(_fileno(stdout), 1);
  }
  if (freopen_s(&reopened, "CONOUT$", "w", stderr) != 0) {
    _dup2(_fileno(stdout), 2);
  }
  std::ios::sync_with_stdio();
  ::FlutterDesktopResyncOutputStreams();
}

}  // namespace zolmen
