// Start-up time of ZOLMEN.exe to its first frame, beside a bare Win32
// program, in one run. ZOLMEN plays a script whose only step ends the
// program, and the stand-in engine starts the script right after the first
// frame; the bare program ends at its first paint. Both times therefore run
// from CreateProcess to process end and include the same kind of teardown.
// When the build made the configured program (build/configured, from the
// test release configuration: an update engine and its two workers), it is
// timed in the same run beside the delivered one: composing the engine must
// not slow the window.
// Usage: startup_bench.exe [runs]   (default 15)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::wstring BinFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L"\\/"));
}

double NowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Milliseconds from CreateProcess to the end of the process; negative when
// it failed to start, did not end within 30 s, or ended with a non-zero code.
double TimeRun(const std::wstring& exe) {
  std::wstring command_line = L"\"" + exe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  const double start = NowMs();
  if (!::CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
    return -1;
  }
  const DWORD waited = ::WaitForSingleObject(info.hProcess, 30000);
  const double elapsed = NowMs() - start;
  DWORD code = 1;
  ::GetExitCodeProcess(info.hProcess, &code);
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(info.hProcess, 1);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return waited == WAIT_OBJECT_0 && code == 0 ? elapsed : -1;
}

struct Figures {
  double median = 0;
  double best = 0;
  double worst = 0;
};

Figures Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples.front(), samples.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::wstring bin = BinFolder();
  const std::wstring zolmen = bin + L"\\ZOLMEN.exe";
  const std::wstring bare = bin + L"\\bare_window_bench.exe";
  const std::wstring configured = bin + L"\\..\\configured\\bin\\ZOLMEN.exe";
  const bool with_configured = ::GetFileAttributesW(configured.c_str()) != INVALID_FILE_ATTRIBUTES;

  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring script = std::wstring(temp) + L"zolmen-startup-bench.script";
  const std::wstring transcript = std::wstring(temp) + L"zolmen-startup-bench.transcript";
  const HANDLE file = ::CreateFileW(script.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  const char kScript[] = "exit 0\n";
  DWORD written = 0;
  ::WriteFile(file, kScript, sizeof(kScript) - 1, &written, nullptr);
  ::CloseHandle(file);
  ::SetEnvironmentVariableW(L"ZOLMEN_STANDIN_SCRIPT", script.c_str());
  ::SetEnvironmentVariableW(L"ZOLMEN_STANDIN_TRANSCRIPT", transcript.c_str());

  // One unmeasured start of each loads the programs into the file cache.
  if (TimeRun(zolmen) < 0 || TimeRun(bare) < 0 || (with_configured && TimeRun(configured) < 0)) {
    std::printf("a program failed to start or to end at its first frame\n");
    return 1;
  }
  std::vector<double> zolmen_ms, bare_ms, configured_ms;
  for (int i = 0; i < runs; ++i) {
    const double z = TimeRun(zolmen);
    const double b = TimeRun(bare);
    const double c = with_configured ? TimeRun(configured) : 0;
    if (z < 0 || b < 0 || c < 0) {
      std::printf("run %d failed\n", i + 1);
      return 1;
    }
    zolmen_ms.push_back(z);
    bare_ms.push_back(b);
    configured_ms.push_back(c);
  }
  ::DeleteFileW(script.c_str());
  ::DeleteFileW(transcript.c_str());

  const Figures z = Summarise(zolmen_ms);
  const Figures b = Summarise(bare_ms);
  std::printf("start to first frame, %d runs each (ms)      median    best   worst\n", runs);
  std::printf("  ZOLMEN.exe (stand-in engine)              %7.1f %7.1f %7.1f\n", z.median, z.best, z.worst);
  std::printf("  bare Win32 window, first paint            %7.1f %7.1f %7.1f\n", b.median, b.best, b.worst);
  std::printf("  ratio of medians                          %7.2f\n", z.median / b.median);
  if (with_configured) {
    const Figures c = Summarise(configured_ms);
    std::printf("  configured ZOLMEN.exe (update engine)     %7.1f %7.1f %7.1f\n", c.median, c.best, c.worst);
    std::printf("  configured / delivered, ratio of medians  %7.2f (target at most 1.05)\n", c.median / z.median);
  }
  return 0;
}
