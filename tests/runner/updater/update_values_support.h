/*
 * Builds well-formed flutter EncodableMap arguments for update calls, and With and Without return
 * a copy with one key replaced or removed, so a test can start from a valid map and break exactly
 * one entry. The maps nest: PublicRequestMap wraps a release map, by default ValidReleaseMap,
 * under its release key.
 */
#pragma once
// Well-formed update arguments as the application sends them, and small
// helpers to change one entry.
#include <flutter/encodable_value.h>

#include <cstdint>
#include <string>
#include <utility>

namespace zolmen::windows_updater::test_support {

using flutter::EncodableMap;
using flutter::EncodableValue;

// Every key and every text value in these maps is a string-holding EncodableValue built here, so
// keys built later with Text find the same entries.
inline EncodableValue Text(const char* text) { return EncodableValue(std::string(text)); }
inline EncodableValue Text(const std::string& text) { return EncodableValue(text); }

// The map is taken by value, so the caller's map stays unchanged; operator[] inserts the key when
// it is missing and overwrites it otherwise.
inline EncodableMap With(EncodableMap map, const char* key, EncodableValue value) {
  map[Text(key)] = std::move(value);
  return map;
}

// Erasing a key that is not present does nothing, so the result is then an unchanged copy.
inline EncodableMap Without(EncodableMap map, const char* key) {
  map.erase(Text(key));
  return map;
}

// sequence is stored as int32_t and size_bytes as int64_t, so both integer widths of
// EncodableValue appear in one valid map.
inline EncodableMap ValidReleaseMap() {
  return EncodableMap{
      {Text("release_id"), Text("rel_2026.12-a_1")},
      {Text("sequence"), EncodableValue(int32_t{7})},
      {Text("manifest_sha256"), Text("aa")},
      {Text("url"), Text("https://example/blob.msix")},
      {Text("http_etag"), Text("\"sha256-aa\"")},
      {Text("size_bytes"), EncodableValue(int64_t{1024})},
      {Text("package_sha256"), Text("bb")},
      {Text("package_identity"), Text("Zolmen.DorivevAvazoduzi")},
      {Text("package_full_name"), Text("Zolmen.DorivevAvazoduzi_1.2.3.4_x64__abc")},
      {Text("application_id"), Text("ZolmenClosed")},
      {Text("publisher"), Text("CN=Zolmen")},
      {Text("package_version"), Text("1.2.3.4")},
      {Text("display_version"), Text("1.2.3")},
      {Text("architecture"), Text("x64")},
      {Text("certificate_sha256"), Text("cc")},
      {Text("timestamp_certificate_sha256"), Text("dd")},
  };
}

inline EncodableMap AuthorizationMap(const char* expires_at = "2026-12-06T10:00:00.000Z") {
  return EncodableMap{{Text("binding_handle"), Text("binding-1")},
                      {Text("generation"), EncodableValue(int32_t{3})},
                      {Text("expires_at"), Text(expires_at)}};
}

// The default sequence of 5 is below the 7 that ValidReleaseMap carries.
inline EncodableMap HighWaterMap(std::int64_t sequence = 5) {
  return EncodableMap{{Text("release_id"), Text("rel_a")},
                      {Text("sequence"), EncodableValue(sequence)},
                      {Text("manifest_sha256"), Text("ab")}};
}

// The release is taken by value, so a test can pass a variant made with With or Without.
inline EncodableMap PublicRequestMap(EncodableMap release = ValidReleaseMap()) {
  return EncodableMap{{Text("release"), EncodableValue(std::move(release))},
                      {Text("seed_sha256"), Text("seed")},
                      {Text("published_at"), EncodableValue(int32_t{1})},
                      {Text("expires_at"), EncodableValue(int64_t{253402300799})}};
}

inline constexpr char kManifestUri[] = "https://releases.zolmen.app/private/releases/stable/update-v2.json";

}  // namespace zolmen::windows_updater::test_support
