#pragma once
// One HTTPS GET on the release origin through WinHTTP, streamed to a sink.
// The connection must pass the system's certificate checks and, when the
// origin carries a key pin, present a certificate whose public key info
// hashes to the pin; the pin is checked before the request's headers (and
// with them the caller's authorization) leave the process. No redirect is
// followed, every wait is bounded, and a raised cancellation flag is seen
// between reads.
#include <zolmen/secret_text.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "updater/update_records.h"

namespace zolmen::windows_updater::engine {

using Sha256Digest = std::array<std::uint8_t, 32>;

struct OriginEndpoint {
  std::wstring host;
  // Only where to connect; URLs never carry a port.
  std::uint16_t port = 443;
  // SHA-256 of the DER SubjectPublicKeyInfo of the origin's certificate.
  std::optional<Sha256Digest> key_pin;
};

// Milliseconds for each wait of one request. The receive limit is also the
// longest a stalled body can keep a cancelled request waiting.
struct WaitLimits {
  int resolve_ms = 10000;
  int connect_ms = 10000;
  int send_ms = 10000;
  int receive_ms = 15000;
};

struct ResponseHead {
  std::uint32_t status = 0;
  UpdateText content_type;   // empty when the response has none
  UpdateText cache_control;  // empty when the response has none
  std::optional<std::uint64_t> content_length;
  UpdateText content_range;  // empty when the response has none
};

// Receives one response. Any result other than 0 ends the request with that
// result.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  virtual Result Head(const ResponseHead& head) noexcept = 0;
  virtual Result Body(const std::uint8_t* data, std::size_t size) noexcept = 0;
  // The whole body has arrived (as long as the head announced, if it did).
  virtual Result End() noexcept = 0;
};

// What happened before the sink's own results: 0 when the sink saw the whole
// response, 5 ("network") for a refused, broken or cut-short connection or a
// certificate that fails a check, 6 ("timeout") for a wait that ran out, 7
// ("cancelled") when `cancelled` turned true, 1 when the system's HTTP
// client cannot be used.
[[nodiscard]] Result HttpsGet(const OriginEndpoint& origin, const WaitLimits& limits, std::wstring_view path,
                              const SecretWideText& request_headers, const std::atomic<bool>* cancelled,
                              ResponseSink& sink) noexcept;

}  // namespace zolmen::windows_updater::engine
