// Measures update-channel calls from the application's side to the decoded
// reply, in process on the stand-in engine: "readHighWater", queued on a
// worker and answered through UpdateCompletionMessage and a real
// (message-only) window, beside "cancelDownload", answered synchronously in
// the handler. The test engine answers both at once, so the difference is
// the worker hop and the completion delivery. The two alternate in one run.
// Prints figures; asserts nothing.
#include <flutter/flutter_engine.h>
#include <standin_channel_client.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "updater/update_completion_message.h"
#include "updater/update_engine.h"
#include "updater/windows_website_update_channel.h"

namespace {

using zolmen::windows_updater::DurableState;
using zolmen::windows_updater::HighWater;
using zolmen::windows_updater::ManifestResponse;
using zolmen::windows_updater::ReleaseRecord;
using zolmen::windows_updater::Result;
using zolmen::windows_updater::UpdateAuthorization;
using zolmen::windows_updater::VerifiedMsix;

// Each timed call goes through this channel name.
constexpr char kChannel[] = "app.zolmen.dizozuzazez/windows_website_update_v1";
// This class is registered for the message-only window that receives completion messages.
constexpr wchar_t kClassName[] = L"ZolmenUpdateChannelBenchWindow";

// Answers every operation at once.
class ImmediateEngine : public zolmen::windows_updater::UpdateEngine {
 public:
  // Every override returns a value-initialized Result at once. Only ReadHighWater fills its
  // output, with fixed values, so both timed calls cost the engine almost nothing.
  Result FetchManifest(const UpdateAuthorization&, ManifestResponse&) noexcept override { return {}; }
  Result ReadHighWater(HighWater& high_water) noexcept override {
    high_water = {L"rel_2026.12-a_1", 12, std::wstring(64, L'a')};
    return {};
  }
  Result CompareAndAdvanceHighWater(const HighWater&, const HighWater&) noexcept override { return {}; }
  Result Recover(DurableState&) noexcept override { return {}; }
  Result DownloadAndVerify(const ReleaseRecord&, const UpdateAuthorization&, const std::atomic<bool>&,
                           VerifiedMsix&) noexcept override {
    return {};
  }
  Result PresentInstaller(const ReleaseRecord&, const VerifiedMsix&) noexcept override { return {}; }
  Result CancelDownload() noexcept override { return {}; }
  Result CancelAndDeleteForRemoteWipe() noexcept override { return {}; }
};

// Procedure checks this for null before use, so a message arriving before it is set, or after main
// clears it, delivers nothing.
zolmen::windows_updater::WindowsWebsiteUpdateChannel* g_channel = nullptr;

// main runs no message loop of its own, so completion messages reach this only if they are
// dispatched while a call is in progress.
LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == zolmen::kUpdateCompletionMessage) {
    if (g_channel != nullptr) g_channel->DeliverCompletions();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Converts counter ticks to microseconds, reading the frequency once on first use, e.g. 25 ticks
// at 10,000,000 per second is 2.5 us.
double Microseconds(LONGLONG ticks) {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  return static_cast<double>(ticks) * 1e6 / frequency;
}

struct Series {
  std::vector<double> times;
  int failures = 0;
};

// Times one call from send to decoded reply; a non-success reply counts as a failure but its time
// is still kept.
void Time(Series& series, const char* method) {
  LARGE_INTEGER before, after;
  QueryPerformanceCounter(&before);
  const auto reply = flutter_standin::CallMethod(kChannel, method);
  QueryPerformanceCounter(&after);
  if (reply.kind != flutter_standin::ReplyKind::success) ++series.failures;
  series.times.push_back(Microseconds(after.QuadPart - before.QuadPart));
}

// Sorts in place, then takes the median at index size/2 and p99 at index size*99/100, e.g. 5000
// times give indexes 2500 and 4950.
void Print(const char* label, Series& series) {
  std::sort(series.times.begin(), series.times.end());
  std::printf("  %-36s median %8.1f us  p99 %8.1f us  failures %d\n", label, series.times[series.times.size() / 2],
              series.times[series.times.size() * 99 / 100], series.failures);
}

}  // namespace

int main(int argc, char** argv) {
  // Each method gets at least 100 calls; no argument gives 5000.
  const int calls = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
  flutter::FlutterEngine engine(flutter::DartProject(L"data"));
  if (engine.messenger() == nullptr) {
    std::fprintf(stderr, "The engine did not start (is data/ beside the executable?)\n");
    return 1;
  }
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = Procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClassName;
  RegisterClassW(&window_class);
  // HWND_MESSAGE makes a message-only window: it receives posted messages but is never shown.
  const HWND window = CreateWindowExW(0, kClassName, L"bench", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  // Building the service around ImmediateEngine leaves the channel's own path as most of the
  // measured time.
  zolmen::windows_updater::ServiceComposition composition;
  composition.engine = std::make_unique<ImmediateEngine>();
  auto channel = std::make_unique<zolmen::windows_updater::WindowsWebsiteUpdateChannel>(
      engine.messenger(), window, std::make_unique<zolmen::windows_updater::UpdateService>(std::move(composition)));
  // This is set before any call so that completion messages reach DeliverCompletions.
  g_channel = channel.get();

  Series queued, synchronous;
  // Alternating the two methods exposes both series to the same machine conditions.
  for (int i = 0; i < calls; ++i) {
    Time(queued, "readHighWater");
    Time(synchronous, "cancelDownload");
  }
  std::printf("update channel, call to decoded reply (%d calls each, alternating)\n", calls);
  Print("readHighWater (worker + completion)", queued);
  Print("cancelDownload (synchronous)", synchronous);
  // These ratios use the same sorted indexes as Print, which has already sorted both series.
  std::printf("  ratio of medians %.2f, of p99 %.2f\n",
              queued.times[queued.times.size() / 2] / synchronous.times[synchronous.times.size() / 2],
              queued.times[queued.times.size() * 99 / 100] / synchronous.times[synchronous.times.size() * 99 / 100]);

  // The order is the global cleared first, then the channel destroyed, then the window it was
  // given.
  g_channel = nullptr;
  channel.reset();
  DestroyWindow(window);
  UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
  return 0;
}
