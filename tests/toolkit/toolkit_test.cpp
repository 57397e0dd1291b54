// The shared toolkit: owning handles keep the thread's last error, and
// secret text leaves nothing behind when it is moved or wiped.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "freed_memory_check.h"
#include "zolmen/lower_hex.h"
#include "zolmen/secret_text.h"
#include "zolmen/secure_bytes.h"
#include "zolmen/unique_handle.h"

namespace zolmen {
namespace {

TEST(UniqueHandle, ReleasingAHandleKeepsTheLastErrorOfTheFailedCall) {
  unique_kernel_handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  ::SetLastError(ERROR_FILE_NOT_FOUND);
  event.reset();
  EXPECT_FALSE(event);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(UniqueHandle, PutReleasesWhatIsHeldAndTakesTheOutParameter) {
  unique_kernel_handle source(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  unique_kernel_handle copy(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(source && copy);
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), source.get(), ::GetCurrentProcess(), copy.put(), 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
  EXPECT_TRUE(copy);
  EXPECT_NE(copy.get(), source.get());
}

TEST(SecureWipe, ZeroesInlineTextAndEmptiesTheString) {
  // A short string keeps its text inside the object, so the bytes can be
  // looked at after the wipe.
  std::string text = "abcdefgh";
  const char* inline_bytes = text.data();
  SecureWipe(text);
  EXPECT_TRUE(text.empty());
  ASSERT_EQ(text.data(), inline_bytes);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(inline_bytes[i], '\0') << i;
}

TEST(SecureWipe, ReleasesHeapStorage) {
  std::string text(200, 'x');
  SecureWipe(text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text.capacity(), std::string().capacity());
}

TEST(SecretText, TakingAStringWipesTheSourceInline) {
  std::string source = "short";  // inline: its bytes stay inside the object
  const char* inline_bytes = source.data();
  SecretText secret(std::move(source));
  EXPECT_EQ(secret.view(), "short");
  EXPECT_TRUE(source.empty());
  ASSERT_EQ(source.data(), inline_bytes);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(inline_bytes[i], '\0') << i;
}

TEST(SecretText, MovingLeavesTheSourceEmptyAndWipeEmptiesIt) {
  SecretText first(std::string(100, 'k'));
  SecretText second(std::move(first));
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second.str(), std::string(100, 'k'));
  SecretText third;
  third = std::move(second);
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(third.view().size(), 100u);
  third.Wipe();
  EXPECT_TRUE(third.empty());
}

// Every way a secret container lets go of its memory zeroes it first: taking
// a string over, moving, assigning over a held secret, growing, explicit
// wiping and destruction.
TEST(SecretContainers, NoPathReleasesUnzeroedMemory) {
  static constexpr char kMarker[] = "ToolkitSecretMarker-4Rz";
  const std::string marked = std::string(60, 's') + kMarker;
  test_support::FreedMemoryWatch watch;
  watch.WatchText(kMarker);
  {
    // Copies only allocate; their sources live on past the watch.
    std::string source = marked;
    std::string other_source = marked;
    SecretText first(std::move(source));
    SecretText second(std::move(first));
    SecretText third(std::move(other_source));
    third = std::move(second);
    third.Wipe();

    SecureBytes bytes(marked.begin(), marked.end());
    bytes.resize(bytes.capacity() + 1);  // moves to a larger block
    SecureBytes moved = std::move(bytes);
    SecureBytes copy = moved;
    Wipe(moved);
  }
  EXPECT_GT(watch.ScannedBlocks(), 3u);
}

TEST(LowerHex, WritesAndChecksLowerCaseOnly) {
  const std::uint8_t bytes[] = {0x00, 0x9f, 0xa0, 0xff};
  EXPECT_EQ(LowerHex(bytes, sizeof(bytes)), "009fa0ff");
  EXPECT_TRUE(IsLowerHexText("009fa0ff", 8));
  EXPECT_FALSE(IsLowerHexText("009FA0FF", 8));
  EXPECT_FALSE(IsLowerHexText("009fa0f", 8));
  EXPECT_FALSE(IsLowerHexText("009fa0ffg", 8));
  EXPECT_FALSE(IsLowerHexText("g09fa0ff", 8));
}

}  // namespace
}  // namespace zolmen
