// The result bytes handed to callers: byte-exact layout and the checks made
// before anything is written.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "byte_order.h"
#include "layout_test_support.h"
#include "result_layout.h"
#include "storage_error.h"

namespace zolmen::matrix_rust_platform {
namespace {

// Copies a string's characters into SecureBytes so payloads can be written as text.
SecureBytes bytes_of(const std::string& text) { return SecureBytes(text.begin(), text.end()); }

// A view whose fields all hold distinct values, so a field written at a wrong offset shows up; the
// state payload ends in a line feed.
SealedStateView sample_view() {
  SealedStateView view;
  view.state.first_secret = SecureBytes(32, 0x11);
  view.state.second_secret = SecureBytes(32, 0x22);
  view.state.state_payload = bytes_of("state\n");
  view.state.cache_payload = bytes_of("cache!");
  view.state.generation = 3;
  view.state.origin_epoch = 5;
  view.state.binding_epoch = 9;
  view.state_dir = L"C:\\r\\st\u00e4te";  // a non-ASCII name: two UTF-8 bytes
  view.cache_dir = L"C:\\r\\cache";
  return view;
}

// Reserves capacity ahead so that write_result needs no reallocation; comparing data() before and
// after then shows the result is filled within the caller's storage.
SecureBytes reserved() {
  SecureBytes out;
  out.reserve(262144);
  return out;
}

TEST(ResultLayout, WritesEveryFieldInPlace) {
  SecureBytes out = reserved();
  const std::uint8_t* before = out.data();
  write_result(sample_view(), out);
  // The buffer address is unchanged, so the bytes went into the reserved storage.
  EXPECT_EQ(out.data(), before);

  const std::string state_dir = "C:\\r\\st\xc3\xa4te";
  const std::string cache_dir = "C:\\r\\cache";
  // A 112-byte header, then the two payloads, then the two paths as UTF-8: 112 + 6 + 6 + 11 + 10 =
  // 145 bytes.
  ASSERT_EQ(out.size(), 112u + 6 + 6 + state_dir.size() + cache_dir.size());
  // A leading 1, then four u32 lengths in the order state payload, cache payload, state path,
  // cache path, and a zero u32 at 20, so the three u64 counters start at 24, 32 and 40.
  EXPECT_EQ(load_u32_le(&out[0]), 1u);
  EXPECT_EQ(load_u32_le(&out[4]), 6u);
  EXPECT_EQ(load_u32_le(&out[8]), 6u);
  EXPECT_EQ(load_u32_le(&out[12]), state_dir.size());
  EXPECT_EQ(load_u32_le(&out[16]), cache_dir.size());
  EXPECT_EQ(load_u32_le(&out[20]), 0u);
  EXPECT_EQ(load_u64_le(&out[24]), 3u);
  EXPECT_EQ(load_u64_le(&out[32]), 5u);
  EXPECT_EQ(load_u64_le(&out[40]), 9u);
  // The two 32-byte secrets fill 48 to 80 and 80 to 112, which ends the fixed header.
  EXPECT_EQ(SecureBytes(out.begin() + 48, out.begin() + 80), SecureBytes(32, 0x11));
  EXPECT_EQ(SecureBytes(out.begin() + 80, out.begin() + 112), SecureBytes(32, 0x22));
  const std::string tail(out.begin() + 112, out.end());
  // The variable parts follow with no separators; their boundaries come only from the lengths at 4
  // to 16.
  EXPECT_EQ(tail, "state\ncache!" + state_dir + cache_dir);
}

TEST(ResultLayout, EmptyPayloadsGiveHeaderAndPaths) {
  SealedStateView view = sample_view();
  view.state.state_payload.clear();
  view.state.cache_payload.clear();
  SecureBytes out = reserved();
  write_result(view, out);
  // With both payloads empty only the header and the paths remain: 112 + 11 + 10 = 133 bytes.
  EXPECT_EQ(out.size(), 112u + 11 + 10);
}

TEST(ResultLayout, RefusesOutOfRangeStatesWithIntegrity) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct Case {
    const char* name;
    // Each case pushes one field of a valid view past its limit.
    std::function<void(SealedStateView&)> spoil;
  } cases[] = {
      {"first secret 31 bytes", [](SealedStateView& v) { v.state.first_secret.resize(31); }},
      {"second secret 33 bytes", [](SealedStateView& v) { v.state.second_secret.resize(33); }},
      {"state payload 16385 bytes", [](SealedStateView& v) { v.state.state_payload.assign(16385, '\n'); }},
      {"cache payload 65537 bytes", [](SealedStateView& v) { v.state.cache_payload.assign(65537, 'c'); }},
      {"generation 0", [](SealedStateView& v) { v.state.generation = 0; }},
      {"generation negative", [](SealedStateView& v) { v.state.generation = -1; }},
      {"origin 0", [](SealedStateView& v) { v.state.origin_epoch = 0; }},
      {"binding below origin", [](SealedStateView& v) { v.state.binding_epoch = 4; }},
      {"binding negative", [](SealedStateView& v) { v.state.binding_epoch = -1; }},
      {"origin negative",
       [kMax](SealedStateView& v) {
         // Origin -1 with binding at the maximum keeps binding above origin, so only the negative
         // origin can cause the refusal.
         v.state.origin_epoch = -1;
         v.state.binding_epoch = kMax;
       }},
      {"state path too long", [](SealedStateView& v) { v.state_dir = L"C:\\" + std::wstring(65534, L'a'); }},
      {"path not convertible", [](SealedStateView& v) { v.cache_dir = std::wstring(L"C:\\") + wchar_t(0xD800); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SealedStateView view = sample_view();
    c.spoil(view);
    SecureBytes out = reserved();
    EXPECT_EQ(layout_test::code_of([&] { write_result(view, out); }), SVLT_E_INTEGRITY);
    // On refusal the output stays empty, so every check runs before any byte is written.
    EXPECT_TRUE(out.empty());
  }

  // The edges themselves are fine.
  SealedStateView edge = sample_view();
  // Every limit at its edge at once: all counters at the int64 maximum with binding equal to
  // origin, a 16384-byte state payload, a 65536-byte cache payload and a 65536-byte path.
  edge.state.generation = kMax;
  edge.state.origin_epoch = kMax;
  edge.state.binding_epoch = kMax;
  edge.state.state_payload.assign(16384, '\n');
  edge.state.cache_payload.assign(65536, 'c');
  edge.state_dir = L"C:\\" + std::wstring(65533, L'a');
  SecureBytes out = reserved();
  EXPECT_EQ(layout_test::code_of([&] { write_result(edge, out); }), SVLT_OK);
}

}  // namespace
}  // namespace zolmen::matrix_rust_platform
