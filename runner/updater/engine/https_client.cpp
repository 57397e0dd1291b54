#include "updater/engine/https_client.h"

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
#include <zolmen/unique_crypt.h>
#include <zolmen/unique_winhttp.h>

#include <algorithm>
#include <new>
#include <vector>

#include "sha256.h"

namespace zolmen::windows_updater::engine {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// What the status callback found when the request was about to be sent.
struct SendCheck {
  const OriginEndpoint* origin = nullptr;
  bool refused = false;
};

bool SpkiMatchesPin(PCCERT_CONTEXT certificate, const Sha256Digest& pin) noexcept {
  BYTE* encoded = nullptr;
  DWORD size = 0;
  if (!::CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &certificate->pCertInfo->SubjectPublicKeyInfo,
                             CRYPT_ENCODE_ALLOC_FLAG, nullptr, &encoded, &size)) {
    return false;
  }
  unique_local owner(encoded);
  Sha256Digest digest{};
  if (!readiness::Sha256(encoded, size, digest.data())) return false;
  // Not secret: the comparison need not be constant-time.
  return digest == pin;
}

// Runs on the sending thread after the secure connection is up and before
// the request's headers are written. A certificate that does not match the
// pin ends the request here, so the headers never leave.
void CALLBACK OnRequestStatus(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || context == 0) return;
  auto* check = reinterpret_cast<SendCheck*>(context);
  if (!check->origin->key_pin.has_value()) return;
  PCCERT_CONTEXT raw = nullptr;
  DWORD size = sizeof raw;
  const bool queried = ::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size) != FALSE;
  unique_cert_context certificate(queried ? raw : nullptr);
  if (certificate && SpkiMatchesPin(certificate.get(), *check->origin->key_pin)) return;
  check->refused = true;
  // Closing the request handle from its own callback cancels the send.
  ::WinHttpCloseHandle(request);
}

Result Code(std::uint32_t code) noexcept { return Result{code}; }

// The failure of a WinHTTP call as a result code.
Result FailureOf(DWORD error) noexcept {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
      return Code(result_code::kTimeout);
    default:
      return Code(result_code::kNetwork);
  }
}

bool QueryNumber(HINTERNET request, DWORD query, DWORD& value) noexcept {
  DWORD size = sizeof value;
  return ::WinHttpQueryHeaders(request, query | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &value, &size,
                               WINHTTP_NO_HEADER_INDEX) != FALSE;
}

// A header's text, empty when the response has none; false on failure.
bool QueryText(HINTERNET request, DWORD query, UpdateText& text) {
  text.clear();
  DWORD size = 0;
  if (::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                            WINHTTP_NO_HEADER_INDEX)) {
    return true;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_WINHTTP_HEADER_NOT_FOUND) return true;
  if (error != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
  DWORD filled = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (!::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, buffer.data(), &filled,
                             WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  text.assign(buffer.data(), filled / sizeof(wchar_t));
  return true;
}

// Content-Length as announced; none when absent. False for a header that is
// there but not a plain decimal number.
bool QueryLength(HINTERNET request, std::optional<std::uint64_t>& length) {
  length.reset();
  UpdateText text;
  if (!QueryText(request, WINHTTP_QUERY_CONTENT_LENGTH, text)) return false;
  if (text.empty()) return true;
  if (text.size() > 19) return false;
  std::uint64_t value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - L'0');
  }
  length = value;
  return true;
}

bool Raised(const std::atomic<bool>* cancelled) noexcept {
  return cancelled != nullptr && cancelled->load(std::memory_order_acquire);
}

void RestrictSession(HINTERNET session) noexcept {
  // TLS 1.2 and 1.3 where the system offers 1.3, TLS 1.2 alone where it
  // does not.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!::WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    ::WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(session, WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects);
}

// Set on the request, where they must hold: a failure ends the request.
bool RestrictRequest(HINTERNET request) noexcept {
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
  if (!::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features)) return false;
  DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  return ::WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon) != FALSE;
}

Result ReadBody(HINTERNET request, const ResponseHead& head, const std::atomic<bool>* cancelled, ResponseSink& sink) {
  std::vector<std::uint8_t> buffer(kReadChunk);
  std::uint64_t received = 0;
  for (;;) {
    if (Raised(cancelled)) return Code(result_code::kCancelled);
    // What has arrived, at most a buffer: a read never waits to fill the
    // buffer, so the bytes before a stall are kept.
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(request, &available)) {
      const DWORD error = ::GetLastError();
      return Raised(cancelled) ? Code(result_code::kCancelled) : FailureOf(error);
    }
    if (available == 0) break;
    DWORD read = 0;
    const DWORD wanted = available < buffer.size() ? available : static_cast<DWORD>(buffer.size());
    if (!::WinHttpReadData(request, buffer.data(), wanted, &read)) {
      const DWORD error = ::GetLastError();
      return Raised(cancelled) ? Code(result_code::kCancelled) : FailureOf(error);
    }
    if (read == 0) break;
    received += read;
    // More than announced: the response is not what the server said it is.
    if (head.content_length.has_value() && received > *head.content_length) return Code(result_code::kNetwork);
    const Result taken = sink.Body(buffer.data(), read);
    if (!taken.ok()) return taken;
  }
  if (Raised(cancelled)) return Code(result_code::kCancelled);
  // A connection closed before the announced end is a cut-short response.
  if (head.content_length.has_value() && received != *head.content_length) return Code(result_code::kNetwork);
  return sink.End();
}

// A request on the connection with every restriction in place and the
// certificate check installed.
Result OpenRequest(HINTERNET connection, const wchar_t* verb, const std::wstring& object, unique_hinternet& request) {
  request.reset(::WinHttpOpenRequest(connection, verb, object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE | WINHTTP_FLAG_REFRESH));
  if (!request || !RestrictRequest(request.get())) return Code(result_code::kUnavailable);
  if (::WinHttpSetStatusCallback(request.get(), OnRequestStatus, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0) ==
      WINHTTP_INVALID_STATUS_CALLBACK) {
    return Code(result_code::kUnavailable);
  }
  return Code(result_code::kOk);
}

// With a key pin, a first request that carries nothing of the caller's
// (a HEAD of the same path) meets the origin's certificate before any
// authorization is written: a system's HTTP client may already have
// written a request's headers when it reports the connection's
// certificate, and closing the request from the callback then stops
// nothing. The request with the authorization follows on the connection
// this one leaves open, and is checked again.
Result CheckPinFirst(HINTERNET connection, const std::wstring& object, const OriginEndpoint& origin) {
  unique_hinternet request;
  const Result opened = OpenRequest(connection, L"HEAD", object, request);
  if (!opened.ok()) return opened;
  SendCheck check{&origin, false};
  const BOOL sent = ::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                         reinterpret_cast<DWORD_PTR>(&check));
  if (check.refused) {
    (void)request.release();
    return Code(result_code::kNetwork);
  }
  if (!sent || !::WinHttpReceiveResponse(request.get(), nullptr)) return FailureOf(::GetLastError());
  return Code(result_code::kOk);
}

Result Get(const OriginEndpoint& origin, const WaitLimits& limits, std::wstring_view path,
           const SecretWideText& request_headers, const std::atomic<bool>* cancelled, ResponseSink& sink) {
  if (origin.host.empty() || origin.port == 0 || path.empty() || path.front() != L'/') {
    return Code(result_code::kInvalidConfiguration);
  }
  if (Raised(cancelled)) return Code(result_code::kCancelled);
  unique_hinternet session(::WinHttpOpen(L"ZOLMEN-Updater/2", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                         WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return Code(result_code::kUnavailable);
  if (!::WinHttpSetTimeouts(session.get(), limits.resolve_ms, limits.connect_ms, limits.send_ms, limits.receive_ms)) {
    return Code(result_code::kUnavailable);
  }
  // The wait for the answer's head has a limit of its own.
  DWORD head_wait = static_cast<DWORD>(limits.receive_ms);
  ::WinHttpSetOption(session.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_wait, sizeof head_wait);
  RestrictSession(session.get());

  unique_hinternet connection(::WinHttpConnect(session.get(), origin.host.c_str(), origin.port, 0));
  if (!connection) return FailureOf(::GetLastError());
  const std::wstring object(path);
  if (origin.key_pin.has_value()) {
    const Result pinned = CheckPinFirst(connection.get(), object, origin);
    if (!pinned.ok()) return pinned;
  }
  unique_hinternet request;
  const Result opened = OpenRequest(connection.get(), L"GET", object, request);
  if (!opened.ok()) return opened;
  SendCheck check{&origin, false};
  const std::wstring& headers = request_headers.str();
  const BOOL sent = ::WinHttpSendRequest(
      request.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
      static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, reinterpret_cast<DWORD_PTR>(&check));
  if (check.refused) {
    // The callback closed the request already.
    (void)request.release();
    return Code(result_code::kNetwork);
  }
  if (!sent || !::WinHttpReceiveResponse(request.get(), nullptr)) return FailureOf(::GetLastError());

  ResponseHead head;
  DWORD status = 0;
  if (!QueryNumber(request.get(), WINHTTP_QUERY_STATUS_CODE, status)) return Code(result_code::kNetwork);
  head.status = status;
  if (!QueryText(request.get(), WINHTTP_QUERY_CONTENT_TYPE, head.content_type) ||
      !QueryText(request.get(), WINHTTP_QUERY_CACHE_CONTROL, head.cache_control) ||
      !QueryText(request.get(), WINHTTP_QUERY_CONTENT_RANGE, head.content_range) ||
      !QueryLength(request.get(), head.content_length)) {
    return Code(result_code::kInvalidResponse);
  }
  const Result accepted = sink.Head(head);
  if (!accepted.ok()) return accepted;
  return ReadBody(request.get(), head, cancelled, sink);
}

}  // namespace

Result HttpsGet(const OriginEndpoint& origin, const WaitLimits& limits, std::wstring_view path,
                const SecretWideText& request_headers, const std::atomic<bool>* cancelled,
                ResponseSink& sink) noexcept {
  try {
    return Get(origin, limits, path, request_headers, cancelled, sink);
  } catch (const std::bad_alloc&) {
    return Code(result_code::kUnavailable);
  }
}

}  // namespace zolmen::windows_updater::engine
