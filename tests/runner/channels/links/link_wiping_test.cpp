// Link text leaves no copy in released memory: neither the start-up filter
// nor the reading of the process's own command line gives a block back that
// still holds it.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "channels/access_link.h"
#include "channels/access_link_hosts.h"
#include "command_line.h"
#include "freed_memory_check.h"

namespace zolmen::channels {
namespace {

using test_support::FreedMemoryWatch;

constexpr char kGrant[] = "6c0d1e2f-3a4b-4c5d-9e6f-7a8b9c0d1e2f";
// Each key carries a marker of its own in its middle; the keys are 43
// base64url characters, as in a valid link.
constexpr char kMarkerA[] = "WipeMarkerAlpha0123456";
constexpr char kMarkerB[] = "WipeMarkerBravo6543210";
constexpr char kMarkerC[] = "WipeMarkerCharlie-_987";

std::string LinkWith(const char* marker) {
  const std::string key = std::string("k0") + marker + std::string(41 - std::char_traits<char>::length(marker), 'Q');
  return std::string(kAccessLinkPrefix) + kGrant + "#" + key;
}

void WatchMarkers(FreedMemoryWatch& watch) {
  for (const char* marker : {kMarkerA, kMarkerB, kMarkerC}) watch.WatchText(marker);
}

// Built before a watch begins: making the test's own copies releases blocks
// that may hold the text.
std::vector<std::string> Arguments(const std::vector<const char*>& plain, const std::vector<const char*>& markers) {
  std::vector<std::string> arguments;
  arguments.reserve(plain.size() + markers.size());
  for (const char* text : plain) arguments.emplace_back(text);
  for (const char* marker : markers) arguments.push_back(LinkWith(marker));
  return arguments;
}

TEST(LinkWiping, TheStartUpFilterLeavesNoLinkTextInReleasedMemory) {
  ASSERT_TRUE(IsValidAccessLink(LinkWith(kMarkerA)));
  struct Case {
    const char* name;
    std::vector<const char*> links;
    LinkScreening screening;
    bool kept;
  };
  const Case cases[] = {
      {"one link, refused", {kMarkerA}, LinkScreening::kRemoveAll, false},
      {"one link, accepted and then dropped", {kMarkerA}, LinkScreening::kAcceptOne, true},
      {"two links, both rejected", {kMarkerA, kMarkerB}, LinkScreening::kAcceptOne, false},
      {"three links among others", {kMarkerA, kMarkerB, kMarkerC}, LinkScreening::kRemoveAll, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = Arguments({"--verbose", "a-plain-argument-longer-than-inline"}, c.links);
    FreedMemoryWatch watch;
    WatchMarkers(watch);
    {
      std::optional<SecretText> link = ExtractInitialAccessLink(arguments, c.screening);
      EXPECT_EQ(link.has_value(), c.kept);
      EXPECT_EQ(arguments.size(), 2u);
      arguments.clear();
      arguments.shrink_to_fit();
    }
  }
}

// The second process: started below with links on its command line.
TEST(LinkWiping, DISABLED_ChildReadsItsCommandLine) {
  FreedMemoryWatch watch;
  WatchMarkers(watch);
  std::vector<std::string> arguments = ReadUtf8CommandLine();
  const std::size_t before = arguments.size();
  const std::optional<SecretText> link = ExtractInitialAccessLink(arguments, LinkScreening::kRemoveAll);
  EXPECT_FALSE(link.has_value());
  EXPECT_EQ(before - arguments.size(), 3u) << "the three link-like arguments reached the filter";
}

std::wstring Widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

TEST(LinkWiping, ReadingTheCommandLineLeavesNoLinkTextInReleasedMemory) {
  wchar_t own_path[MAX_PATH] = {};
  ASSERT_NE(::GetModuleFileNameW(nullptr, own_path, MAX_PATH), 0u);
  // A bare link, a quoted link and a quoted link-like argument with spaces:
  // splitting rewrites quoted text in place inside the system's block.
  std::wstring command =
      L"\"" + std::wstring(own_path) +
      L"\" --gtest_also_run_disabled_tests --gtest_filter=LinkWiping.DISABLED_ChildReadsItsCommandLine " +
      Widened(LinkWith(kMarkerA)) + L" \"" + Widened(LinkWith(kMarkerB)) + L"\" \"see " + Widened(LinkWith(kMarkerC)) +
      L" now\" plain";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
      << ::GetLastError();
  ::CloseHandle(child.hThread);
  ASSERT_EQ(::WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
  DWORD exit_code = 1;
  ::GetExitCodeProcess(child.hProcess, &exit_code);
  ::CloseHandle(child.hProcess);
  EXPECT_EQ(exit_code, 0u) << "the second process reported a finding (its output is above)";
}

}  // namespace
}  // namespace zolmen::channels
