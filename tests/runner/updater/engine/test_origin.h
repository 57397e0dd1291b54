#pragma once
// The loopback release origin from the tests' side (origin/test_origin.py,
// started around the test program by origin/run_with_origin.sh): where it
// listens, the faults it can be told to produce, what it received, and the
// test PKI it serves with, whose root the tests trust in the Wine prefix.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "updater/engine/https_client.h"

namespace zolmen::windows_updater::engine::testing {

struct ReceivedRequest {
  std::string listener;  // "main" or "other"
  std::string path;
  std::optional<std::string> authorization;
  std::optional<std::string> range;
};

class TestOrigin {
 public:
  // False (with a reason for the skip message) when the program runs
  // without the origin beside it.
  static bool Available(std::string& why);

  static std::uint16_t MainPort();
  static std::uint16_t OtherPort();
  // The test PKI folder (Windows path) and files in it.
  static std::wstring PkiFile(const wchar_t* name);
  // The SHA-256 of the SubjectPublicKeyInfo of the main listener's
  // certificate, or of the other one's.
  static Sha256Digest KeyPin(bool other_certificate = false);
  // Adds the test root to the machine's root store of this prefix, once.
  static bool TrustTestRoot();

  // Control requests; each returns false when the origin refused it.
  static bool Reset();
  static bool SetFault(const char* name);
  static bool SetManifest(const std::vector<std::uint8_t>& body);
  static bool ServeFile(const std::string& url_path, const std::wstring& windows_file);
  // Serves the fixture package `fixture_file` (tests/fixtures/msix) at the
  // blob location of a package whose SHA-256 is `sha256`.
  static bool ServePackage(const wchar_t* sha256, const wchar_t* fixture_file);
  // The machine set up for package downloads: the test root trusted, the
  // packaging stand-ins registered, the origin reset.
  static bool ReadyForPackages();
  // The main listener refuses connections (down) or takes them again (up).
  static bool SetMainListening(bool listening);
  static std::vector<ReceivedRequest> Received();

  // An endpoint of the main listener (or the other one) for "localhost".
  static OriginEndpoint Endpoint(bool other_certificate = false);
};

}  // namespace zolmen::windows_updater::engine::testing
