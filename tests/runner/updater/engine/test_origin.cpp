#include "test_origin.h"

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
#include <zolmen/unique_crypt.h>
#include <zolmen/unique_winhttp.h>

#include <cstdlib>
#include <sstream>

#include "engine_test_support.h"
#include "packaging_test_support.h"

namespace zolmen::windows_updater::engine::testing {
namespace {

// An unset variable reads as an empty string, so callers cannot tell an unset variable from one
// set to nothing.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// An unset or empty variable gives port 0, which Available treats as no origin. strtoul stops at
// the first non-digit, so "8443x" gives 8443.
std::uint16_t PortFrom(const char* name) {
  const std::string text = Environment(name);
  return text.empty() ? 0 : static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 10));
}

// Widens each char to one wchar_t without any decoding, so it suits the ASCII ports, paths and
// names used here.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// One plain HTTP request to the control listener; the status and body.
bool Control(const wchar_t* method, const std::wstring& path, const std::vector<std::uint8_t>& body, DWORD& status,
             std::string& answer) {
  // Each call opens its own session, connection and request, and the unique_hinternet holders
  // close them on every return path. No proxy is used because the listener is on loopback.
  unique_hinternet session(
      ::WinHttpOpen(L"zolmen-test", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return false;
  unique_hinternet connection(
      ::WinHttpConnect(session.get(), L"127.0.0.1", PortFrom("ZOLMEN_TEST_ORIGIN_CONTROL_PORT"), 0));
  if (!connection) return false;
  unique_hinternet request(::WinHttpOpenRequest(connection.get(), method, path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                                WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
  if (!request) return false;
  // A non-empty body goes out in full with the request itself, so no WinHttpWriteData follows. An
  // empty body sends no data and a length of zero.
  if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<std::uint8_t*>(body.data()),
                            static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0) ||
      !::WinHttpReceiveResponse(request.get(), nullptr)) {
    return false;
  }
  // With WINHTTP_QUERY_FLAG_NUMBER the status code is written as a DWORD straight into status, so
  // the buffer size given is that of the DWORD.
  DWORD size = sizeof status;
  if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  // The body is read in 4096-byte pieces until a read fails or returns zero bytes, and whatever
  // was appended by then is the answer.
  answer.clear();
  char buffer[4096];
  DWORD read = 0;
  while (::WinHttpReadData(request.get(), buffer, sizeof buffer, &read) && read > 0) answer.append(buffer, read);
  return true;
}

// A control action counts as done only on 204; any other status, 200 included, or a transport
// failure gives false.
bool Command(const wchar_t* method, const std::wstring& path, const std::vector<std::uint8_t>& body = {}) {
  DWORD status = 0;
  std::string answer;
  return Control(method, path, body, status, answer) && status == 204;
}

// The value of "key": "..." or "key": null in one JSON line of the log.
std::optional<std::string> Field(const std::string& line, const std::string& key) {
  const std::string quoted = "\"" + key + "\": ";
  const std::size_t at = line.find(quoted);
  if (at == std::string::npos) return std::nullopt;
  std::size_t i = at + quoted.size();
  if (line.compare(i, 4, "null") == 0 || i >= line.size() || line[i] != '"') return std::nullopt;
  std::string value;
  for (++i; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value.push_back(line[i]);
  }
  return value;
}

// Reads the pin file as text and drops newlines, carriage returns and spaces, which leaves the
// bare hex digits for KeyPin.
std::string Hex(const std::wstring& path) {
  std::string text;
  for (const std::uint8_t byte : ReadBytes(path)) {
    if (byte != '\n' && byte != '\r' && byte != ' ') text.push_back(static_cast<char>(byte));
  }
  return text;
}

// Percent-encodes everything except ASCII letters, digits, '-', '_', '.' and '/', taking the two
// hex digits from the unit's low byte. A space becomes %20 and ':' becomes %3A, while path
// separators stay literal inside the query values.
std::wstring UrlEncode(const std::wstring& text) {
  std::wstring out;
  const wchar_t* digits = L"0123456789ABCDEF";
  for (const wchar_t c : text) {
    if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'_' ||
        c == L'.' || c == L'/') {
      out.push_back(c);
    } else {
      out.push_back(L'%');
      out.push_back(digits[(c >> 4) & 0xF]);
      out.push_back(digits[c & 0xF]);
    }
  }
  return out;
}

}  // namespace

// All three ports must be non-zero and the PKI folder must be set; why is written only when one of
// these is missing.
bool TestOrigin::Available(std::string& why) {
  if (MainPort() == 0 || OtherPort() == 0 || PortFrom("ZOLMEN_TEST_ORIGIN_CONTROL_PORT") == 0 ||
      Environment("ZOLMEN_TEST_PKI").empty()) {
    why = "no loopback release origin beside this program (run it through origin/run_with_origin.sh)";
    return false;
  }
  return true;
}

std::uint16_t TestOrigin::MainPort() { return PortFrom("ZOLMEN_TEST_ORIGIN_PORT"); }
std::uint16_t TestOrigin::OtherPort() { return PortFrom("ZOLMEN_TEST_ORIGIN_OTHER_PORT"); }

// Joins the PKI folder and the file name with a backslash; if the folder variable is unset, the
// result is just "\" followed by the name.
std::wstring TestOrigin::PkiFile(const wchar_t* name) { return Widen(Environment("ZOLMEN_TEST_PKI")) + L"\\" + name; }

// Parses the hex text two digits at a time, so text beginning "3fa0" gives the bytes 0x3f and
// 0xa0. Text that is too short leaves the remaining bytes zero, an odd trailing digit is ignored,
// and stoul throws on a pair that is not hex.
Sha256Digest TestOrigin::KeyPin(bool other_certificate) {
  const std::string hex =
      Hex(PkiFile(other_certificate ? L"tls_localhost_other_key.spki_sha256.txt" : L"tls_localhost.spki_sha256.txt"));
  Sha256Digest pin{};
  for (std::size_t i = 0; i < pin.size() && 2 * i + 1 < hex.size(); ++i) {
    pin[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  }
  return pin;
}

// A missing or empty root file fails before the store is touched; otherwise the DER certificate is
// added to the system Root store.
bool TestOrigin::TrustTestRoot() {
  const std::vector<std::uint8_t> root = ReadBytes(PkiFile(L"root_ca.der"));
  if (root.empty()) return false;
  return ::CertAddEncodedCertificateToSystemStoreW(L"Root", root.data(), static_cast<DWORD>(root.size())) != FALSE;
}

bool TestOrigin::Reset() { return Command(L"POST", L"/reset"); }

bool TestOrigin::SetFault(const char* name) { return Command(L"POST", L"/fault?name=" + Widen(name)); }

bool TestOrigin::ServePackage(const wchar_t* sha256, const wchar_t* fixture_file) {
  const std::wstring path = std::wstring(L"/zolmen-closed/windows/blobs/sha256/") + sha256 + L".msix";
  return ServeFile(std::string(path.begin(), path.end()),
                   test_support::FixturePath(std::wstring(L"msix\\") + fixture_file));
}

bool TestOrigin::ReadyForPackages() {
  return test_support::TrustTestRoot() && test_support::RegisterPackagingStandIns() && Reset();
}

bool TestOrigin::SetMainListening(bool listening) { return Command(L"POST", listening ? L"/up" : L"/down"); }

bool TestOrigin::SetManifest(const std::vector<std::uint8_t>& body) { return Command(L"PUT", L"/manifest", body); }

bool TestOrigin::ServeFile(const std::string& url_path, const std::wstring& windows_file) {
  // The origin runs on the Unix side: Wine tells where the file is there.
  using UnixName = char*(CDECL*)(const wchar_t*);
  // Looked up at run time rather than linked, so when the export is absent the call returns false.
  // The name it returns lives on the process heap and is freed right after it is copied.
  const auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return false;
  char* name = unix_name(windows_file.c_str());
  if (name == nullptr) return false;
  const std::string unix_file(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  // Both the URL path and the host file path travel in the query string, each percent-encoded.
  return Command(L"PUT", L"/blob?path=" + UrlEncode(Widen(url_path)) + L"&file=" + UrlEncode(Widen(unix_file)));
}

std::vector<ReceivedRequest> TestOrigin::Received() {
  DWORD status = 0;
  std::string answer;
  std::vector<ReceivedRequest> requests;
  // A transport failure or a non-200 status gives an empty list, which looks the same as an empty
  // log.
  if (!Control(L"GET", L"/log", {}, status, answer) || status != 200) return requests;
  std::istringstream lines(answer);
  std::string line;
  // Each non-empty line is one JSON object. A missing listener or path becomes an empty string,
  // while authorization and range stay nullopt when they are absent or null.
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    requests.push_back(ReceivedRequest{Field(line, "listener").value_or(""), Field(line, "path").value_or(""),
                                       Field(line, "authorization"), Field(line, "range")});
  }
  return requests;
}

// The two endpoints share the host name localhost and differ only in their port.
OriginEndpoint TestOrigin::Endpoint(bool other_certificate) {
  OriginEndpoint endpoint;
  endpoint.host = L"localhost";
  endpoint.port = other_certificate ? OtherPort() : MainPort();
  return endpoint;
}

}  // namespace zolmen::windows_updater::engine::testing
