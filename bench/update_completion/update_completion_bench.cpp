// Measures how completions reach the platform thread: a job queued on the
// completion state by an update worker and run when the window drains on
// kUpdateCompletionMessage, beside a bare message posted from the same worker
// to the same window. Latency is from the worker's post to the code running
// on the platform thread, one completion at a time; throughput is a burst of
// completions posted back to back. The two kinds alternate in one run.
// Prints figures; asserts nothing.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "updater/completion_state.h"
#include "updater/update_completion_message.h"
#include "updater/update_worker.h"

namespace {

using zolmen::kUpdateCompletionMessage;
using zolmen::windows_updater::CompletionState;
using zolmen::windows_updater::UpdateWorker;

constexpr UINT kBareMessage = WM_APP + 0x100;
constexpr wchar_t kClassName[] = L"ZolmenCompletionBenchWindow";

LONGLONG Ticks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double Microseconds(double ticks) {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  return ticks * 1e6 / frequency;
}

// Platform-thread side of both kinds: what the window procedure reaches.
struct Receiver {
  std::shared_ptr<CompletionState> state;
  volatile LONGLONG bare_posted_at = 0;  // written by the worker before it posts
  LONGLONG arrived_at = 0;
  int arrivals = 0;
};
Receiver* g_receiver = nullptr;

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kUpdateCompletionMessage) {
    if (g_receiver->state) g_receiver->state->Drain();
    return 0;
  }
  if (message == kBareMessage) {
    g_receiver->arrived_at = Ticks();
    ++g_receiver->arrivals;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Dispatches messages until arrivals reaches target.
void PumpUntil(int target) {
  MSG msg;
  while (g_receiver->arrivals < target && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

void FlushMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

struct Figures {
  double median = 0;
  double p99 = 0;
};

Figures Summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values[values.size() * 99 / 100]};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
  const int burst = argc > 2 ? std::max(10, std::atoi(argv[2])) : 1000;
  const int bursts = 30;

  WNDCLASSW window_class{};
  window_class.lpfnWndProc = Procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClassName;
  RegisterClassW(&window_class);
  const HWND window = CreateWindowExW(0, kClassName, L"bench", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "No window\n");
    return 1;
  }
  Receiver receiver;
  receiver.state = std::make_shared<CompletionState>(window);
  g_receiver = &receiver;
  const std::weak_ptr<CompletionState> weak = receiver.state;
  UpdateWorker worker;

  // One at a time, alternating the two kinds.
  std::vector<double> completion_latency, bare_latency;
  for (int i = 0; i < rounds; ++i) {
    const int target = receiver.arrivals + 1;
    (void)worker.Post([&receiver, weak] {
      const LONGLONG posted_at = Ticks();
      CompletionState::Post(weak, [&receiver, posted_at] {
        receiver.arrived_at = Ticks();
        receiver.bare_posted_at = posted_at;
        ++receiver.arrivals;
      });
    });
    PumpUntil(target);
    completion_latency.push_back(Microseconds(static_cast<double>(receiver.arrived_at - receiver.bare_posted_at)));

    (void)worker.Post([&receiver, window] {
      receiver.bare_posted_at = Ticks();
      PostMessageW(window, kBareMessage, 0, 0);
    });
    PumpUntil(target + 1);
    bare_latency.push_back(Microseconds(static_cast<double>(receiver.arrived_at - receiver.bare_posted_at)));
  }

  // Bursts: from the first post to the last arrival.
  std::vector<double> completion_rate, bare_rate;
  for (int b = 0; b < bursts; ++b) {
    LONGLONG started = 0;
    int target = receiver.arrivals + burst;
    (void)worker.Post([&receiver, &started, weak, burst] {
      started = Ticks();
      for (int k = 0; k < burst; ++k) {
        CompletionState::Post(weak, [&receiver] {
          receiver.arrived_at = Ticks();
          ++receiver.arrivals;
        });
      }
    });
    PumpUntil(target);
    completion_rate.push_back(burst / (Microseconds(static_cast<double>(receiver.arrived_at - started)) / 1e6));
    // One message per completion: those behind the drain that already ran
    // everything find an empty queue. Clear them before the bare burst.
    Sleep(5);
    FlushMessages();

    target = receiver.arrivals + burst;
    (void)worker.Post([&started, window, burst] {
      started = Ticks();
      for (int k = 0; k < burst; ++k) PostMessageW(window, kBareMessage, 0, 0);
    });
    PumpUntil(target);
    bare_rate.push_back(burst / (Microseconds(static_cast<double>(receiver.arrived_at - started)) / 1e6));
  }
  const Figures completion = Summarise(completion_latency);
  const Figures bare = Summarise(bare_latency);
  const Figures completion_throughput = Summarise(completion_rate);
  const Figures bare_throughput = Summarise(bare_rate);
  std::printf("latency, worker post to platform thread (%d rounds each)\n", rounds);
  std::printf("  completion message + drain  median %8.1f us  p99 %8.1f us\n", completion.median, completion.p99);
  std::printf("  bare PostMessageW           median %8.1f us  p99 %8.1f us\n", bare.median, bare.p99);
  std::printf("  ratio of medians %.2f, of p99 %.2f\n", completion.median / bare.median, completion.p99 / bare.p99);
  std::printf("throughput, bursts of %d (%d bursts each; median burst rate)\n", burst, bursts);
  std::printf("  completion message + drain  %10.0f per s\n", completion_throughput.median);
  std::printf("  bare PostMessageW           %10.0f per s\n", bare_throughput.median);
  std::printf("  time per completion against the bare message %.2f\n",
              bare_throughput.median / completion_throughput.median);

  (void)worker.Stop();
  receiver.state->Close();
  DestroyWindow(window);
  UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
  return 0;
}
