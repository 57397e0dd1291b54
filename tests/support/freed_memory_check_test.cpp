// The freed-memory check itself: an unwiped release is reported with its
// size and call site, a wiped one is not, through every release path it
// covers.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "freed_memory_check.h"
#include "zolmen/secret_text.h"
#include "zolmen/secure_bytes.h"

namespace zolmen::test_support {
namespace {

constexpr char kMarker[] = "FreedMemoryCheck-marker-7Qx";
constexpr std::size_t kBlockSize = 100;

enum class Wiping { none, wiped };

// Written after each release below, so the release is never a tail call and
// the releasing function keeps its frame.
volatile int g_releases = 0;
// Where each block is published before it goes, so the compiler cannot drop
// the allocation and its release as a pair.
void* volatile g_block = nullptr;
// The marker is written through a call the compiler cannot see into, so the
// write is not dropped as dead before the release.
void* (*volatile g_copy)(void*, const void*, std::size_t) = std::memcpy;

void ReleaseCharArray(Wiping wiping) {
  char* block = new char[kBlockSize];
  std::memset(block, '.', kBlockSize);
  g_copy(block + 10, kMarker, sizeof kMarker - 1);
  if (wiping == Wiping::wiped) SecureWipe(block, kBlockSize);
  g_block = block;
  delete[] block;
  g_releases = g_releases + 1;
}

void ReleaseLocalText(Wiping wiping) {
  // The marker as system text (UTF-16) after "--link=", as a system call
  // would hand it out; built in place, so no other copy exists.
  const SIZE_T size = (7 + sizeof kMarker) * sizeof(wchar_t);
  auto* block = static_cast<wchar_t*>(::LocalAlloc(LMEM_FIXED, size));
  ASSERT_NE(block, nullptr);
  const char text[] = "--link=";
  for (std::size_t i = 0; i < 7; ++i) block[i] = static_cast<wchar_t>(text[i]);
  for (std::size_t i = 0; i < sizeof kMarker; ++i) block[7 + i] = static_cast<wchar_t>(kMarker[i]);
  if (wiping == Wiping::wiped) SecureWipe(block, size);
  ::LocalFree(block);
  g_releases = g_releases + 1;
}

struct alignas(64) OverAligned {
  char bytes[128];
};

void ReleaseOverAligned() {
  auto* value = new OverAligned;
  g_copy(value->bytes + 64, kMarker, sizeof kMarker - 1);
  g_block = value;
  delete value;
  g_releases = g_releases + 1;
}

// Called through a pointer the optimiser cannot see through, so the releasing
// function keeps a frame of its own for the finding to name.
template <typename... Args>
void CallOpaque(void (*function)(Args...), Args... args) {
  void (*volatile opaque)(Args...) = function;
  opaque(args...);
}

bool Mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(FreedMemoryCheck, AnUnwipedReleaseIsReportedWithItsSizeAndCallSite) {
  FreedMemoryWatch watch;
  watch.WatchText(kMarker);
  CallOpaque(ReleaseCharArray, Wiping::none);
  const std::vector<std::string> findings = watch.TakeFindings();
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_TRUE(Mentions(findings[0], "a block of 100 bytes")) << findings[0];
  EXPECT_TRUE(Mentions(findings[0], "operator delete")) << findings[0];
  EXPECT_TRUE(Mentions(findings[0], "ReleaseCharArray")) << findings[0];
}

TEST(FreedMemoryCheck, WipedReleasesAreNotReported) {
  FreedMemoryWatch watch;
  watch.WatchText(kMarker);
  const std::size_t scanned_before = watch.ScannedBlocks();
  CallOpaque(ReleaseCharArray, Wiping::wiped);
  CallOpaque(ReleaseLocalText, Wiping::wiped);
  {
    std::string text = std::string(40, 'x') + kMarker;
    SecretText secret(std::move(text));
    SecureBytes bytes(reinterpret_cast<const std::uint8_t*>(kMarker),
                      reinterpret_cast<const std::uint8_t*>(kMarker) + sizeof kMarker);
    bytes.resize(4096);  // reallocation: the old block is zeroed as it goes
  }
  EXPECT_GE(watch.ScannedBlocks(), scanned_before + 5);
  EXPECT_TRUE(watch.TakeFindings().empty());
}

TEST(FreedMemoryCheck, SystemBlocksFreedWithLocalFreeAreCheckedInUtf16) {
  FreedMemoryWatch watch;
  watch.WatchText(kMarker);
  CallOpaque(ReleaseLocalText, Wiping::none);
  const std::vector<std::string> findings = watch.TakeFindings();
  ASSERT_EQ(findings.size(), 1u);
  const std::size_t size = (7 + sizeof kMarker) * sizeof(wchar_t);
  EXPECT_TRUE(Mentions(findings[0], "a block of " + std::to_string(size) + " bytes")) << findings[0];
  EXPECT_TRUE(Mentions(findings[0], "LocalFree")) << findings[0];
  EXPECT_TRUE(Mentions(findings[0], "ReleaseLocalText")) << findings[0];
}

TEST(FreedMemoryCheck, OverAlignedBlocksAreCheckedToo) {
  FreedMemoryWatch watch;
  watch.WatchText(kMarker);
  CallOpaque(ReleaseOverAligned);
  EXPECT_EQ(watch.TakeFindings().size(), 1u);
}

TEST(FreedMemoryCheck, RawBytesAreWatchedAsTheyAre) {
  const std::uint8_t secret[32] = {0x01, 0xF0, 0x00, 0x7F, 0x80, 0xFF, 0x10, 0x20, 0x30, 0x40, 0x50,
                                   0x60, 0x70, 0x81, 0x91, 0xA1, 0xB1, 0xC1, 0xD1, 0xE1, 0xF1, 0x02,
                                   0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x82, 0x92, 0xA2};
  FreedMemoryWatch watch;
  watch.WatchBytes(secret, sizeof secret);
  { const std::vector<std::uint8_t> copy(secret, secret + sizeof secret); }
  { const SecureBytes wiped(secret, secret + sizeof secret); }
  EXPECT_EQ(watch.TakeFindings().size(), 1u);
}

TEST(FreedMemoryCheck, MarkersOutsideTheLimitsAreRefusedLoudly) {
  FreedMemoryWatch watch;
  watch.WatchText("short");
  const std::vector<std::string> findings = watch.TakeFindings();
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_TRUE(Mentions(findings[0], "a marker was refused")) << findings[0];
}

// What a test of secret handling does when the code under it forgets a wipe.
void LeakUnderAWatch() {
  FreedMemoryWatch watch;
  watch.WatchText(kMarker);
  CallOpaque(ReleaseCharArray, Wiping::none);
}

TEST(FreedMemoryCheck, LeavingTheWatchFailsTheTestForEachFinding) {
  EXPECT_NONFATAL_FAILURE(LeakUnderAWatch(), "a block of 100 bytes still held watched marker");
}

TEST(FreedMemoryCheck, ReleasesOutsideAWatchAreNotScanned) {
  { FreedMemoryWatch earlier; }
  CallOpaque(ReleaseCharArray, Wiping::none);  // no watch: nothing is recorded
  FreedMemoryWatch watch;
  watch.WatchText(kMarker);
  EXPECT_EQ(watch.ScannedBlocks(), 0u);
  EXPECT_TRUE(watch.TakeFindings().empty());
}

}  // namespace
}  // namespace zolmen::test_support
