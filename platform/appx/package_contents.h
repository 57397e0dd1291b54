#pragma once
// One app package opened from its bytes, as the packaging reader opens it:
// the ZIP directory, the footprint files (manifest, block map, content
// types) checked, the manifest's identity read, and the digests that the
// package signature covers.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zip_archive.h"

namespace zolmen::appx_standin {

inline constexpr char kManifestName[] = "AppxManifest.xml";
inline constexpr char kBlockMapName[] = "AppxBlockMap.xml";
inline constexpr char kContentTypesName[] = "[Content_Types].xml";
inline constexpr char kSignatureName[] = "AppxSignature.p7x";
inline constexpr char kCodeIntegrityName[] = "AppxMetadata/CodeIntegrity.cat";

// The packaging API's own failure codes (winerror.h of the Windows SDK).
inline constexpr HRESULT kAppxMissingRequiredFile = static_cast<HRESULT>(0x80080203);
inline constexpr HRESULT kAppxInvalidManifest = static_cast<HRESULT>(0x80080204);
inline constexpr HRESULT kAppxInvalidBlockMap = static_cast<HRESULT>(0x80080205);
inline constexpr HRESULT kAppxCorruptContent = static_cast<HRESULT>(0x80080206);
inline constexpr HRESULT kAppxBlockHashInvalid = static_cast<HRESULT>(0x80080207);

// APPX_PACKAGE_ARCHITECTURE values.
inline constexpr UINT32 kArchitectureX86 = 0;
inline constexpr UINT32 kArchitectureArm = 5;
inline constexpr UINT32 kArchitectureX64 = 9;
inline constexpr UINT32 kArchitectureNeutral = 11;
inline constexpr UINT32 kArchitectureArm64 = 12;

struct PackageIdentity {
  std::wstring name;
  std::wstring publisher;
  std::wstring version_text;
  std::uint64_t version = 0;  // a << 48 | b << 32 | c << 16 | d
  std::wstring architecture_text;
  UINT32 architecture = kArchitectureNeutral;
  std::wstring resource_id;
};

struct OpenedPackage {
  std::vector<std::uint8_t> bytes;
  ZipArchive archive;
  PackageIdentity identity;
};

// Opens a package held in `bytes` (moved in); S_OK or the packaging API's
// failure code. The manifest's blocks are checked against the block map
// now; payload files would be checked as they are read.
[[nodiscard]] HRESULT OpenPackage(std::vector<std::uint8_t> bytes, OpenedPackage& package);

// The uncompressed bytes of the entry `name`; false when it is absent or
// corrupt.
[[nodiscard]] bool ReadPackageFile(const OpenedPackage& package, const std::string& name,
                                   std::vector<std::uint8_t>& data);

// The 13-character publisher id: Crockford's base 32 of the first 8 bytes
// of the SHA-256 of the publisher in UTF-16LE. Empty if hashing fails.
[[nodiscard]] std::wstring PublisherId(const std::wstring& publisher);

// Name_Version_Architecture_ResourceId_PublisherId, and Name_PublisherId.
[[nodiscard]] std::wstring PackageFullName(const PackageIdentity& identity);
[[nodiscard]] std::wstring PackageFamilyName(const PackageIdentity& identity);

// The digest the package signature covers: "APPX", then for each part a tag
// and its SHA-256: "AXPC" the local records before the signature file,
// "AXCD" the central directory without the signature's record (with an end
// record as it would read without it), "AXCT" the content types, "AXBM" the
// block map, and "AXCI" the code integrity catalogue when the package has
// one. False when the package is laid out so that no signature could cover
// it (the signature file not the last record).
[[nodiscard]] bool ComputePackageDigest(const OpenedPackage& package, std::vector<std::uint8_t>& digest);

}  // namespace zolmen::appx_standin
