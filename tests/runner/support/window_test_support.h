#pragma once
// Helpers shared by the runner's test programs. Link zolmen_test_support.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace zolmen::test_support {

// Dispatches this thread's window messages until done() holds or the time is
// up; waits for the next message while the queue is empty.
void PumpUntil(const std::function<bool()>& done, DWORD timeout_ms = 5000);

// Polls done() every 20 ms without pumping messages; false when the time ran
// out first.
bool WaitFor(const std::function<bool()>& done, DWORD timeout_ms);

// The folder of the running test executable (where ZOLMEN.exe is built).
std::wstring BinFolder();

// The top-level window of class "FLUTTER_RUNNER_WIN32_WINDOW" that belongs
// to the process, or null.
HWND MainWindowOf(DWORD process_id);

// Every file and folder under the user's local application data, as paths
// relative to it, sorted: compared before and after to show that nothing
// was created there. The storage library's root and the key-storage
// stand-in's folder are left out: other test programs running at the same
// time write there, and the host touches neither.
std::vector<std::wstring> LocalAppDataEntries();

}  // namespace zolmen::test_support
