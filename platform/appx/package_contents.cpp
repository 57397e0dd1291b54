/*
 * Opens an app package from its bytes and checks it the way the packaging reader does. The ZIP
 * directory is read, the three footprint files must be present and readable, and the manifest's
 * Identity element is parsed into a PackageIdentity. The block map is then checked against the
 * archive entries and against the manifest's bytes. OpenPackage takes ownership of the bytes, and
 * ReadPackageFile, ComputePackageDigest and the name functions all read from that one
 * OpenedPackage. ComputePackageDigest rebuilds the digest a signature covers by hashing the
 * records before the signature file, a central directory and end record without it, and the
 * footprint parts.
 */
#include "package_contents.h"

#include <algorithm>
#include <set>

#include "cng.h"
#include "package_xml.h"

namespace zolmen::appx_standin {
namespace {

// Each Block element of the block map covers this many bytes of a file, so a file of 70000 bytes
// has two blocks and an empty file has none.
constexpr std::size_t kBlockSize = 65536;
constexpr std::size_t kSha256Size = 32;
// This is the only HashMethod CheckBlockMap accepts, and every Block hash must then decode to
// kSha256Size bytes.
constexpr char kSha256Method[] = "http://www.w3.org/2001/04/xmlenc#sha256";

bool Sha256(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) {
  return ncrypt_standin::sha256(data, size, digest);
}

// MB_ERR_INVALID_CHARS makes invalid UTF-8 fail instead of becoming replacement characters; empty
// text yields an empty string and true.
bool ToWide(const std::string& text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return false;
  wide.resize(static_cast<std::size_t>(length));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(),
                             length) == length;
}

bool IsIdentityChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// The limits count bytes of the UTF-8 text, which equals characters here because only ASCII
// letters, digits, dots and hyphens pass.
bool IsIdentityText(const std::string& text, std::size_t min, std::size_t max) {
  return text.size() >= min && text.size() <= max && std::all_of(text.begin(), text.end(), IsIdentityChar);
}

bool ParseVersion(const std::string& text, std::uint64_t& version) {
  version = 0;
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    std::size_t digits = 0;
    std::uint32_t value = 0;
    // The five-digit cap keeps value from overflowing; a sixth digit is left unread at `at` and
    // then fails the dot check or the final end check.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 5) {
      value = value * 10 + static_cast<std::uint32_t>(text[at++] - '0');
      ++digits;
    }
    if (digits == 0 || value > 0xFFFF) return false;
    version = (version << 16) | value;
    if (part < 3) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
  }
  return at == text.size();
}

bool ParseArchitecture(const std::string& text, UINT32& architecture) {
  static constexpr struct {
    const char* text;
    UINT32 value;
  } kNames[] = {{"x86", kArchitectureX86},
                {"arm", kArchitectureArm},
                {"x64", kArchitectureX64},
                {"neutral", kArchitectureNeutral},
                {"arm64", kArchitectureArm64}};
  // The match is exact and case-sensitive, so "X64" is rejected.
  for (const auto& name : kNames) {
    if (text == name.text) {
      architecture = name.value;
      return true;
    }
  }
  return false;
}

// Requires a Package root with exactly one Identity child; a second Identity fails the manifest
// rather than being ignored.
HRESULT ReadIdentity(const std::vector<std::uint8_t>& manifest, PackageIdentity& identity) {
  const auto root = ParseXml(manifest.data(), manifest.size());
  if (!root || root->name != "Package") return kAppxInvalidManifest;
  const XmlElement* element = nullptr;
  for (const auto& child : root->children) {
    if (child->name != "Identity") continue;
    if (element != nullptr) return kAppxInvalidManifest;
    element = child.get();
  }
  if (element == nullptr) return kAppxInvalidManifest;
  const std::string* name = element->Attribute("Name");
  const std::string* publisher = element->Attribute("Publisher");
  const std::string* version = element->Attribute("Version");
  const std::string* architecture = element->Attribute("ProcessorArchitecture");
  const std::string* resource_id = element->Attribute("ResourceId");
  if (name == nullptr || !IsIdentityText(*name, 3, 50)) return kAppxInvalidManifest;
  if (publisher == nullptr || publisher->empty() || publisher->size() > 8192) return kAppxInvalidManifest;
  if (version == nullptr || !ParseVersion(*version, identity.version)) return kAppxInvalidManifest;
  // An absent ProcessorArchitecture counts as "neutral", and that text is also stored, so the full
  // name still gets an architecture field.
  const std::string architecture_text = architecture != nullptr ? *architecture : "neutral";
  if (!ParseArchitecture(architecture_text, identity.architecture)) return kAppxInvalidManifest;
  // ResourceId is optional; when it is absent, identity.resource_id ends up empty.
  if (resource_id != nullptr && !IsIdentityText(*resource_id, 1, 30)) return kAppxInvalidManifest;
  if (!ToWide(*name, identity.name) || !ToWide(*publisher, identity.publisher) ||
      !ToWide(*version, identity.version_text) || !ToWide(architecture_text, identity.architecture_text) ||
      !ToWide(resource_id != nullptr ? *resource_id : std::string(), identity.resource_id)) {
    return kAppxInvalidManifest;
  }
  return S_OK;
}

// Accepts standard Base64 with '+' and '/'. The length must be a multiple of 4, and '=' is allowed
// only in the last two positions and only followed by more '='. Each '=' adds a zero sextet to the
// group, and the padding count is trimmed afterwards, so a final group with two '=' yields one
// byte. Empty text passes with no bytes.
bool DecodeBase64(const std::string& text, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0) return false;
  std::uint32_t group = 0;
  int count = 0;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    std::uint32_t value = 0;
    if (c >= 'A' && c <= 'Z')
      value = static_cast<std::uint32_t>(c - 'A');
    else if (c >= 'a' && c <= 'z')
      value = static_cast<std::uint32_t>(c - 'a' + 26);
    else if (c >= '0' && c <= '9')
      value = static_cast<std::uint32_t>(c - '0' + 52);
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    else if (c == '=' && i + 2 >= text.size())
      ++padding;
    else
      return false;
    if (padding != 0 && c != '=') return false;
    group = (group << 6) | value;
    if (++count == 4) {
      bytes.push_back(static_cast<std::uint8_t>(group >> 16));
      bytes.push_back(static_cast<std::uint8_t>(group >> 8));
      bytes.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      count = 0;
    }
  }
  bytes.resize(bytes.size() - padding);
  return true;
}

// At most 19 digits keeps the value below 10^19, so it cannot overflow 64 bits; absent, empty or
// signed text fails.
bool ParseDecimal(const std::string* text, std::uint64_t& value) {
  if (text == nullptr || text->empty() || text->size() > 19) return false;
  value = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// These three files are neither hashed by the block map nor allowed to be listed in it, and they
// are skipped by the final coverage check.
bool IsFootprintOutsideBlockMap(const std::string& name) {
  return name == kBlockMapName || name == kContentTypesName || name == kSignatureName;
}

// Checks the block map against the archive, and the manifest's blocks
// against its bytes.
HRESULT CheckBlockMap(const OpenedPackage& package, const std::vector<std::uint8_t>& block_map,
                      const std::vector<std::uint8_t>& manifest) {
  const auto root = ParseXml(block_map.data(), block_map.size());
  if (!root || root->name != "BlockMap") return kAppxInvalidBlockMap;
  const std::string* method = root->Attribute("HashMethod");
  if (method == nullptr || *method != kSha256Method) return kAppxInvalidBlockMap;
  std::set<std::string> listed;
  for (const auto& file : root->children) {
    const std::string* stored_name = file->Attribute("Name");
    std::uint64_t size = 0;
    std::uint64_t header_size = 0;
    if (file->name != "File" || stored_name == nullptr || !ParseDecimal(file->Attribute("Size"), size) ||
        !ParseDecimal(file->Attribute("LfhSize"), header_size)) {
      return kAppxInvalidBlockMap;
    }
    std::string name = *stored_name;
    // Block map names may use backslashes, so they are converted to forward slashes before lookup
    // and before being recorded in `listed`.
    std::replace(name.begin(), name.end(), '\\', '/');
    const ZipEntry* entry = FindEntry(package.archive, name);
    // Each listed file must exist in the archive, must not be a footprint file, must appear only
    // once, and must agree with the entry's uncompressed size and local header size.
    if (entry == nullptr || IsFootprintOutsideBlockMap(name) || !listed.insert(name).second || entry->size != size ||
        entry->local_header_size != header_size) {
      return kAppxInvalidBlockMap;
    }
    // Rounds up: a 65537-byte file needs two Block elements, and an empty file needs none.
    const std::size_t blocks = static_cast<std::size_t>((size + kBlockSize - 1) / kBlockSize);
    if (file->children.size() != blocks) return kAppxInvalidBlockMap;
    for (std::size_t i = 0; i < blocks; ++i) {
      const XmlElement& block = *file->children[i];
      const std::string* hash = block.Attribute("Hash");
      std::vector<std::uint8_t> expected;
      if (block.name != "Block" || hash == nullptr || !DecodeBase64(*hash, expected) ||
          expected.size() != kSha256Size) {
        return kAppxInvalidBlockMap;
      }
      // Every Block's hash is decoded and its length checked, but only the manifest's blocks are
      // hashed here, since the manifest is the one payload already in memory.
      if (name != kManifestName) continue;
      const std::size_t start = i * kBlockSize;
      // The last block may be shorter than kBlockSize, so the length is clipped to what remains of
      // the manifest.
      const std::size_t length = std::min(kBlockSize, manifest.size() - start);
      std::uint8_t actual[kSha256Size];
      // A hashing failure reports corrupt content, while a mismatch reports an invalid block hash.
      if (!Sha256(manifest.data() + start, length, actual)) return kAppxCorruptContent;
      if (!std::equal(expected.begin(), expected.end(), actual)) return kAppxBlockHashInvalid;
    }
  }
  // The reverse check: every archive entry other than the footprint files must have been listed in
  // the block map.
  for (const ZipEntry& entry : package.archive.entries) {
    if (!IsFootprintOutsideBlockMap(entry.name) && listed.count(entry.name) == 0) return kAppxInvalidBlockMap;
  }
  return S_OK;
}

// Writes little-endian, as ZIP fields are stored; the caller keeps at + 1 inside out.
void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  PutU16(out, at, value & 0xFFFF);
  PutU16(out, at + 2, value >> 16);
}

// Appends the 4-byte tag and then the 32-byte SHA-256, so each part adds 36 bytes to the digest.
bool AppendPart(std::vector<std::uint8_t>& digest, const char* tag, const std::uint8_t* data, std::size_t size) {
  std::uint8_t hash[kSha256Size];
  if (!Sha256(data, size, hash)) return false;
  digest.insert(digest.end(), tag, tag + 4);
  digest.insert(digest.end(), hash, hash + kSha256Size);
  return true;
}

}  // namespace

// Resets package first so that a failure leaves no fields from an earlier open. The checks run as
// ZIP, footprint presence, footprint readability, identity, content types, then block map, and the
// first failure's code is returned.
HRESULT OpenPackage(std::vector<std::uint8_t> bytes, OpenedPackage& package) {
  package = OpenedPackage{};
  package.bytes = std::move(bytes);
  if (!ReadZipArchive(package.bytes, package.archive)) return kAppxCorruptContent;
  std::vector<std::uint8_t> manifest;
  std::vector<std::uint8_t> block_map;
  std::vector<std::uint8_t> content_types;
  if (FindEntry(package.archive, kManifestName) == nullptr || FindEntry(package.archive, kBlockMapName) == nullptr ||
      FindEntry(package.archive, kContentTypesName) == nullptr) {
    return kAppxMissingRequiredFile;
  }
  if (!ReadPackageFile(package, kManifestName, manifest) || !ReadPackageFile(package, kBlockMapName, block_map) ||
      !ReadPackageFile(package, kContentTypesName, content_types)) {
    return kAppxCorruptContent;
  }
  if (const HRESULT status = ReadIdentity(manifest, package.identity); FAILED(status)) return status;
  // Content types only have to parse as XML; what they declare is not checked.
  if (!ParseXml(content_types.data(), content_types.size())) return kAppxCorruptContent;
  return CheckBlockMap(package, block_map, manifest);
}

bool ReadPackageFile(const OpenedPackage& package, const std::string& name, std::vector<std::uint8_t>& data) {
  const ZipEntry* entry = FindEntry(package.archive, name);
  return entry != nullptr && ReadEntry(package.bytes, *entry, data);
}

std::wstring PublisherId(const std::wstring& publisher) {
  static constexpr wchar_t kAlphabet[] = L"0123456789abcdefghjkmnpqrstvwxyz";
  std::vector<std::uint8_t> utf16le;
  for (const wchar_t c : publisher) {
    utf16le.push_back(static_cast<std::uint8_t>(c & 0xFF));
    utf16le.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
  }
  std::uint8_t hash[kSha256Size];
  if (!Sha256(utf16le.data(), utf16le.size(), hash)) return std::wstring();
  // The first 8 hash bytes are read big-endian, so hash[0] supplies the top bits of the first
  // character.
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | hash[i];
  // 64 bits fill 13 groups of 5 with one zero bit to spare at the end.
  std::wstring id;
  for (int group = 0; group < 13; ++group) {
    const int shift = 59 - group * 5;
    // For groups 0 to 11 the shift takes 5 bits from the top down. Group 12 gets shift -1, so the
    // last 4 bits move up one place with a zero below them.
    const std::uint64_t value = shift >= 0 ? (bits >> shift) & 0x1F : (bits << 1) & 0x1F;
    id.push_back(kAlphabet[value]);
  }
  return id;
}

std::wstring PackageFullName(const PackageIdentity& identity) {
  return identity.name + L"_" + identity.version_text + L"_" + identity.architecture_text + L"_" +
         identity.resource_id + L"_" + PublisherId(identity.publisher);
}

std::wstring PackageFamilyName(const PackageIdentity& identity) {
  return identity.name + L"_" + PublisherId(identity.publisher);
}

// The result is "APPX" plus 36 bytes per part: 148 bytes, or 184 with a code integrity catalogue.
bool ComputePackageDigest(const OpenedPackage& package, std::vector<std::uint8_t>& digest) {
  digest.assign({'A', 'P', 'P', 'X'});
  const ZipArchive& archive = package.archive;
  const ZipEntry* signature = FindEntry(archive, kSignatureName);
  // Without a signature file, the local records run up to the start of the central directory.
  std::size_t records_end = archive.central_directory_offset;
  std::vector<std::uint8_t> directory;
  std::size_t directory_entries = 0;
  for (const ZipEntry& entry : archive.entries) {
    // The signature's central record is left out, and the others are copied in archive order.
    if (&entry == signature) continue;
    directory.insert(directory.end(), package.bytes.begin() + static_cast<std::ptrdiff_t>(entry.central_offset),
                     package.bytes.begin() + static_cast<std::ptrdiff_t>(entry.central_offset + entry.central_size));
    ++directory_entries;
  }
  if (signature != nullptr) {
    // The signature file is added last, so everything before it is what
    // the signer saw.
    for (const ZipEntry& entry : archive.entries) {
      // Any local record placed after the signature's means the signature was not the last record,
      // so no digest is produced.
      if (entry.local_header_offset > signature->local_header_offset) return false;
    }
    records_end = signature->local_header_offset;
  }
  // The end record, as it reads for the package without the signature.
  std::vector<std::uint8_t> end(package.bytes.begin() + static_cast<std::ptrdiff_t>(archive.end_record_offset),
                                package.bytes.end());
  // Patches the end record at offsets 8, 10, 12 and 16 (entries on this disk, total entries,
  // directory size, directory offset), all recounted as if the signature were absent.
  PutU16(end, 8, static_cast<std::uint32_t>(directory_entries));
  PutU16(end, 10, static_cast<std::uint32_t>(directory_entries));
  PutU32(end, 12, static_cast<std::uint32_t>(directory.size()));
  PutU32(end, 16, static_cast<std::uint32_t>(records_end));
  directory.insert(directory.end(), end.begin(), end.end());

  std::vector<std::uint8_t> content_types;
  std::vector<std::uint8_t> block_map;
  std::vector<std::uint8_t> code_integrity;
  // The same footprint files OpenPackage checked are read again here from package.bytes.
  if (!ReadPackageFile(package, kContentTypesName, content_types) ||
      !ReadPackageFile(package, kBlockMapName, block_map)) {
    return false;
  }
  if (!AppendPart(digest, "AXPC", package.bytes.data(), records_end) ||
      !AppendPart(digest, "AXCD", directory.data(), directory.size()) ||
      !AppendPart(digest, "AXCT", content_types.data(), content_types.size()) ||
      !AppendPart(digest, "AXBM", block_map.data(), block_map.size())) {
    return false;
  }
  // AXCI is added only when the catalogue entry exists, and it always follows the four fixed
  // parts.
  if (FindEntry(archive, kCodeIntegrityName) != nullptr) {
    if (!ReadPackageFile(package, kCodeIntegrityName, code_integrity) ||
        !AppendPart(digest, "AXCI", code_integrity.data(), code_integrity.size())) {
      return false;
    }
  }
  return true;
}

}  // namespace zolmen::appx_standin
