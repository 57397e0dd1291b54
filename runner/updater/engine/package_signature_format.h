#pragma once
// The byte-level parts of reading a package signature, free of any Windows
// header so that the same code is fuzzed natively: the framing of the
// signature file, which bytes of a signed content its signer's message
// digest covers, and the message imprint of an RFC 3161 time-stamp token's
// TSTInfo. Everything else about the signature is decoded by the system's
// cryptography.
#include <cstddef>
#include <cstdint>

namespace zolmen::windows_updater {

// A part of an input buffer: `size` bytes from `offset`.
struct ByteRange {
  std::size_t offset = 0;
  std::size_t size = 0;
};

// An app package's signature file is the tag "PKCX" followed by one DER
// SEQUENCE (the PKCS #7 SignedData) that ends exactly where the file ends.
// On true, `message` is that SEQUENCE, tag and length included.
[[nodiscard]] bool UnframePackageSignature(const std::uint8_t* data, std::size_t size, ByteRange& message) noexcept;

// The bytes an Authenticode signer's message digest covers: the signed
// content (the SpcIndirectDataContent, one DER SEQUENCE spanning the whole
// input) without its tag and length.
[[nodiscard]] bool IndirectDataDigestedPart(const std::uint8_t* data, std::size_t size, ByteRange& digested) noexcept;

// A CMS message's encapsulated content (a time-stamp token's TSTInfo), as
// the system's cryptography hands it back: either the content itself, one
// DER SEQUENCE spanning the whole input, or that SEQUENCE still inside the
// OCTET STRING that carries it in the message (implementations differ).
// On true, `content` is the SEQUENCE, tag and length included: what the
// signer's message digest covers.
[[nodiscard]] bool UnwrapEncapsulatedContent(const std::uint8_t* data, std::size_t size, ByteRange& content) noexcept;

// The message imprint of a DER TSTInfo:
//   TSTInfo ::= SEQUENCE { version INTEGER (1), policy OBJECT IDENTIFIER,
//     messageImprint SEQUENCE { hashAlgorithm SEQUENCE { algorithm OBJECT
//     IDENTIFIER, parameters ANY OPTIONAL }, hashedMessage OCTET STRING },
//     serialNumber INTEGER, genTime GeneralizedTime, ... }
// On true, `algorithm` is the content of the hash algorithm's OBJECT
// IDENTIFIER and `hashed_message` the content of the OCTET STRING. The
// whole input must be that one TSTInfo; the fields above, and each element
// after genTime, must be DER with definite, minimal lengths (what lies
// inside those later elements is not examined).
struct TimestampImprint {
  ByteRange algorithm;
  ByteRange hashed_message;
};
[[nodiscard]] bool ReadTimestampImprint(const std::uint8_t* data, std::size_t size, TimestampImprint& imprint) noexcept;

// The content of the OBJECT IDENTIFIER 2.16.840.1.101.3.4.2.1 (SHA-256).
inline constexpr std::uint8_t kSha256ObjectIdentifier[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};

}  // namespace zolmen::windows_updater
