// Measures method-call round trips in process: the call is encoded with the
// standard method codec, delivered through the engine's messenger to a
// MethodChannel handler, answered, and the answer decoded. Prints figures;
// asserts nothing.

#include <flutter/flutter_engine.h>
#include <flutter/method_channel.h>
#include <flutter/standard_method_codec.h>
#include <standin_channel_client.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using flutter::EncodableMap;
using flutter::EncodableValue;

// The channel name that both the handler registered in main and every CallMethod call in Run use;
// the two must agree for calls to reach the echo handler.
constexpr char kChannel[] = "bench/echo";

double Seconds(LONGLONG ticks) {
  // The counter frequency is fixed at boot, so it is queried once on first use and cached in a
  // function-local static.
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  // Ticks divided by ticks per second: 10,000 ticks on a 10 MHz counter give 0.001 s.
  return static_cast<double>(ticks) / static_cast<double>(frequency);
}

// Each call is timed alone for the percentiles, and the whole loop is timed for throughput. main
// passes at least 100 calls, so times is never empty when indexed.
void Run(const char* label, const EncodableValue& arguments, int calls) {
  std::vector<LONGLONG> times;
  times.reserve(calls);
  int failures = 0;
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < calls; ++i) {
    LARGE_INTEGER before, after;
    QueryPerformanceCounter(&before);
    const auto reply = flutter_standin::CallMethod(kChannel, "echo", arguments);
    QueryPerformanceCounter(&after);
    // A reply other than success is counted but still timed, so failed calls remain in the
    // percentiles.
    if (reply.kind != flutter_standin::ReplyKind::success) ++failures;
    times.push_back(after.QuadPart - before.QuadPart);
  }
  QueryPerformanceCounter(&end);
  // Sorting lets indices give percentiles: with 20000 calls the median is times[10000] and p99 is
  // times[19800].
  std::sort(times.begin(), times.end());
  const double total = Seconds(end.QuadPart - start.QuadPart);
  // Throughput divides by the whole loop time, which also covers the push_back and reply check
  // between timed calls.
  std::printf("%-22s %8d calls  %10.0f calls/s  median %7.2f us  p99 %7.2f us  failures %d\n", label, calls,
              calls / total, Seconds(times[times.size() / 2]) * 1e6, Seconds(times[times.size() * 99 / 100]) * 1e6,
              failures);
}

}  // namespace

int main(int argc, char** argv) {
  // Fewer than 100 calls, or a non-numeric argument (atoi gives 0), is raised to 100.
  const int calls = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
  flutter::FlutterEngine engine(flutter::DartProject(L"data"));
  // A null messenger is taken to mean the engine did not start.
  if (engine.messenger() == nullptr) {
    std::fprintf(stderr, "The engine did not start (is data/ beside the executable?)\n");
    return 1;
  }
  flutter::MethodChannel<EncodableValue> channel(engine.messenger(), kChannel,
                                                 &flutter::StandardMethodCodec::GetInstance());
  // The handler sends the arguments back unchanged, so each reply carries as much payload as its
  // call.
  channel.SetMethodCallHandler(
      [](const flutter::MethodCall<EncodableValue>& call,
         std::unique_ptr<flutter::MethodResult<EncodableValue>> result) { result->Success(*call.arguments()); });

  // Eight entries, key_0 to key_7, each holding a 32-character string of one letter, 'a' to 'h'.
  EncodableMap map;
  for (int i = 0; i < 8; ++i) {
    map[EncodableValue("key_" + std::to_string(i))] = EncodableValue(std::string(32, static_cast<char>('a' + i)));
  }
  Run("bool", EncodableValue(true), calls);
  Run("map of 8 strings", EncodableValue(map), calls);
  // The 64 KiB case runs a twentieth as many calls, with a floor of 100: the default 20000 calls
  // give 1000.
  Run("64 KiB byte list", EncodableValue(std::vector<uint8_t>(65536, 7)), std::max(100, calls / 20));
  return 0;
}
