// The update channel with a test engine and a test public platform: replies
// through the completion message, the download slot, the cancels, the
// remote wipe on its own worker, the reply maps, and teardown while work is
// in flight.
#include <gtest/gtest.h>

#include <flutter/flutter_engine.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "update_channel_support.h"
#include "update_values_support.h"
#include "updater/windows_website_update_channel.h"

namespace zolmen::windows_updater {
namespace {

using namespace std::chrono_literals;
using namespace result_code;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using flutter_standin::ReplyKind;
using test_support::AsyncCall;
using test_support::AuthorizationMap;
using test_support::Call;
using test_support::CompletionWindow;
using test_support::EngineScript;
using test_support::FakePackagePlatform;
using test_support::FakePlatformState;
using test_support::Gate;
using test_support::HighWaterMap;
using test_support::kManifestUri;
using test_support::StartCall;
using test_support::TestEngine;
using test_support::Text;
using test_support::ValidReleaseMap;
using test_support::With;
using test_support::Without;

// Service failures carry kOperationRejected and argument checks carry kRequestRejected, so a test
// can tell a failed operation from a rejected request.
constexpr char kOperationRejected[] = "Windows update operation rejected.";
constexpr char kRequestRejected[] = "Windows update request rejected.";

// Valid private download arguments with exactly the keys release and authorization; rejection
// cases add or drop one key.
EncodableValue DownloadArguments() {
  return EncodableValue(EncodableMap{{Text("release"), EncodableValue(ValidReleaseMap())},
                                     {Text("authorization"), EncodableValue(AuthorizationMap())}});
}

// Built from a request that is valid at the current time, so its publication and expiry times pass
// the channel's checks.
EncodableValue PublicDownloadArguments() {
  using test_support::Now;
  const PublicReleaseRequest valid = test_support::ValidRequest(Now());
  // Narrows each wide character to one char, which reproduces the text only when it is ASCII, as
  // the valid request's fields must be.
  auto utf8 = [](const std::wstring& text) { return Text(std::string(text.begin(), text.end())); };
  const ReleaseRecord& r = valid.release;
  // Architecture is written as the literal x64 rather than read from the record.
  EncodableMap release{
      {Text("release_id"), utf8(r.release_id)},
      {Text("sequence"), EncodableValue(static_cast<int64_t>(r.sequence))},
      {Text("manifest_sha256"), utf8(r.manifest_sha256)},
      {Text("url"), utf8(r.url)},
      {Text("http_etag"), utf8(r.http_etag)},
      {Text("size_bytes"), EncodableValue(static_cast<int64_t>(r.size_bytes))},
      {Text("package_sha256"), utf8(r.package_sha256)},
      {Text("package_identity"), utf8(r.package_identity)},
      {Text("package_full_name"), utf8(r.package_full_name)},
      {Text("application_id"), utf8(r.application_id)},
      {Text("publisher"), utf8(r.publisher)},
      {Text("package_version"), utf8(r.package_version)},
      {Text("display_version"), utf8(r.display_version)},
      {Text("architecture"), Text("x64")},
      {Text("certificate_sha256"), utf8(r.certificate_sha256)},
      {Text("timestamp_certificate_sha256"), utf8(r.timestamp_certificate_sha256)},
  };
  return EncodableValue(EncodableMap{{Text("release"), EncodableValue(release)},
                                     {Text("seed_sha256"), utf8(valid.seed_sha256)},
                                     {Text("published_at"), EncodableValue(valid.published_at)},
                                     {Text("expires_at"), EncodableValue(valid.expires_at)}});
}

// Runs the message loop until the reply callback marks the call done; tests assert on its result,
// so a pump that gives up fails the test.
bool PumpUntilDone(const std::shared_ptr<AsyncCall>& call) {
  return flutter_standin::PumpMessagesUntil([&] { return call->done; });
}

// An operation error must carry the given code, the fixed operation message and no details.
void ExpectOperationError(const flutter_standin::ChannelReply& reply, const char* code) {
  EXPECT_EQ(reply.kind, ReplyKind::error);
  EXPECT_EQ(reply.code, code);
  EXPECT_EQ(reply.message, kOperationRejected);
  EXPECT_EQ(reply.details, EncodableValue());
}

// Some flags set, so the report shows each one is passed through.
ServiceFlags Composed() {
  ServiceFlags flags;
  flags.runtime_configured = true;
  flags.wipe_hook_composed = true;
  flags.external_anti_rollback_composed = true;
  // public_configured is absent from the private capabilities map and shows only as configured in
  // the public one.
  flags.public_configured = true;
  return flags;
}

class UpdateChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    // The engine supplies the messenger that the channel listens on.
    engine_ = std::make_unique<flutter::FlutterEngine>(flutter::DartProject(L"data"));
    ASSERT_NE(engine_->messenger(), nullptr);
    ASSERT_NE(window_.handle(), nullptr);
    // Worker replies reach the test thread as a window message; this callback hands them to the
    // channel and does nothing while channel_ is null.
    window_.on_completion = [this] {
      if (channel_) channel_->DeliverCompletions();
    };
    // The public platform starts with an installed package at the version Packed builds from 2, 0,
    // 0, 0.
    script_->installed = test_support::InstalledAt(test_support::Packed(2, 0, 0, 0));
    ServiceComposition composition;
    composition.flags = Composed();
    // The test engine and the fake platform hold the fixture's scripts, so tests set answers and
    // read records through engine_script_ and script_.
    composition.engine = std::make_unique<TestEngine>(engine_script_);
    composition.public_updater = std::make_unique<PublicFloorUpdater>(test_support::TestConfiguration(),
                                                                      std::make_unique<FakePackagePlatform>(script_));
    channel_ = std::make_unique<WindowsWebsiteUpdateChannel>(engine_->messenger(), window_.handle(),
                                                             std::make_unique<UpdateService>(std::move(composition)));
  }
  void TearDown() override {
    // Opens any gate first, so a download held without stops_on_flag can return and destroying the
    // channel is not left waiting on it.
    if (engine_script_->download_gate) engine_script_->download_gate->Open();
    // The channel is destroyed before the engine whose messenger it uses.
    channel_.reset();
    engine_.reset();
  }

  // Starts a private download that waits in the engine until the gate opens.
  std::shared_ptr<AsyncCall> StartBlockedDownload(bool stops_on_flag = false) {
    // A fresh, shut gate for each held download; it stays shut until the test or TearDown opens
    // it.
    engine_script_->download_gate = std::make_shared<Gate>();
    engine_script_->download_stops_on_flag = stops_on_flag;
    auto download = StartCall("downloadAndVerify", DownloadArguments());
    // Returns only once the engine has been entered, so the download already holds the slot when
    // the test goes on.
    EXPECT_TRUE(engine_script_->download_started.WaitFor(5s));
    return download;
  }

  // Held by both the fixture and the engine, so the records stay readable after channel_ is reset.
  std::shared_ptr<EngineScript> engine_script_ = std::make_shared<EngineScript>();
  std::shared_ptr<FakePlatformState> script_ = std::make_shared<FakePlatformState>();
  // Declared before engine_ and channel_, so it is destroyed after both and its handle outlives
  // the channel built on it.
  CompletionWindow window_;
  std::unique_ptr<flutter::FlutterEngine> engine_;
  std::unique_ptr<WindowsWebsiteUpdateChannel> channel_;
};

// Composed sets public_configured, so the public map reports configured true while freshness and
// anti-rollback stay false.
TEST_F(UpdateChannelTest, CapabilitiesReportTheCompositionButNeverPublicFreshness) {
  const auto capabilities = Call("capabilities");
  ASSERT_EQ(capabilities.kind, ReplyKind::success);
  EXPECT_EQ(capabilities.value, test_support::ExpectedCapabilities(Composed()));
  const auto public_capabilities = Call("publicCapabilities");
  ASSERT_EQ(public_capabilities.kind, ReplyKind::success);
  EXPECT_EQ(public_capabilities.value, test_support::ExpectedPublicCapabilities(true));
}

// Each flag alone, so that a flag reported under another's name, or not
// reported at all, shows.
TEST_F(UpdateChannelTest, EachCapabilityFlagIsReportedUnderItsOwnName) {
  using Flag = bool ServiceFlags::*;
  // All seven flags, each set alone in its own composition.
  const std::vector<std::pair<const char*, Flag>> flags = {
      {"runtime_configured", &ServiceFlags::runtime_configured},
      {"native_harness_passed", &ServiceFlags::native_harness_passed},
      {"win10_harness_passed", &ServiceFlags::win10_harness_passed},
      {"win11_harness_passed", &ServiceFlags::win11_harness_passed},
      {"wipe_hook_composed", &ServiceFlags::wipe_hook_composed},
      {"external_anti_rollback_composed", &ServiceFlags::external_anti_rollback_composed},
      {"public_configured", &ServiceFlags::public_configured},
  };
  for (const auto& [name, flag] : flags) {
    SCOPED_TRACE(name);
    ServiceFlags alone;
    alone.*flag = true;
    // This composition has neither an engine nor a public updater, so both capability replies must
    // come from the flags alone.
    ServiceComposition composition;
    composition.flags = alone;
    // The previous channel is destroyed before a new one is built on the same messenger and
    // window.
    channel_.reset();
    channel_ = std::make_unique<WindowsWebsiteUpdateChannel>(engine_->messenger(), window_.handle(),
                                                             std::make_unique<UpdateService>(std::move(composition)));
    EXPECT_EQ(Call("capabilities").value, test_support::ExpectedCapabilities(alone));
    EXPECT_EQ(Call("publicCapabilities").value, test_support::ExpectedPublicCapabilities(alone.public_configured));
  }
}

// Every case must be rejected in the channel's argument check; the empty call logs at the end show
// that neither the engine nor the public platform was reached.
TEST_F(UpdateChannelTest, RejectedArgumentsNeverReachTheService) {
  const EncodableValue uri = Text(kManifestUri);
  auto fetch = [](const std::string& manifest_uri) {
    return EncodableValue(EncodableMap{{Text("manifest_uri"), Text(manifest_uri)},
                                       {Text("authorization"), EncodableValue(AuthorizationMap())}});
  };
  // The accepted URI; each URI case changes exactly one part of it.
  const std::string good_uri = kManifestUri;
  // 32 hex characters; with the 12-character prefix public_msix_ a valid ticket is 44 long, so the
  // substring of 31 and the string of 33 give the 43 and 45 character cases.
  const std::string hex32(32, 'a');
  struct Case {
    const char* name;
    const char* method;
    EncodableValue arguments;
  };
  // The manifest URI must match exactly, so host case, a trailing slash, an explicit default port,
  // a query, a fragment or plain http each reject it; a date that does not exist in its month
  // fails, argument and release maps must hold exactly their keys, presentInstaller takes no
  // authorization, a next sequence of 0 fails, and methods without arguments reject anything but
  // null.
  const std::vector<Case> cases = {
      {"uri in upper case", "fetchManifest",
       fetch("https://RELEASES.zolmen.app/private/releases/stable/update-v2.json")},
      {"uri with a trailing slash", "fetchManifest", fetch(good_uri + "/")},
      {"uri with a port", "fetchManifest",
       fetch("https://releases.zolmen.app:443/private/releases/stable/update-v2.json")},
      {"uri with a query", "fetchManifest", fetch(good_uri + "?channel=beta")},
      {"uri with a fragment", "fetchManifest", fetch(good_uri + "#x")},
      {"uri over http", "fetchManifest", fetch("http://releases.zolmen.app/private/releases/stable/update-v2.json")},
      {"fetch with an extra key", "fetchManifest",
       EncodableValue(With(std::get<EncodableMap>(fetch(good_uri)), "extra", Text("x")))},
      {"fetch with a bad expiry", "fetchManifest",
       EncodableValue(
           EncodableMap{{Text("manifest_uri"), uri},
                        {Text("authorization"), EncodableValue(AuthorizationMap("2026-02-30T00:00:00.000Z"))}})},
      {"download with an extra key", "downloadAndVerify",
       EncodableValue(With(std::get<EncodableMap>(DownloadArguments()), "extra", Text("x")))},
      {"download with a release of 17 keys", "downloadAndVerify",
       EncodableValue(With(std::get<EncodableMap>(DownloadArguments()), "release",
                           EncodableValue(With(ValidReleaseMap(), "channel", Text("beta")))))},
      {"download without authorization", "downloadAndVerify",
       EncodableValue(Without(std::get<EncodableMap>(DownloadArguments()), "authorization"))},
      {"present with an extra key", "presentInstaller",
       EncodableValue(EncodableMap{{Text("release"), EncodableValue(ValidReleaseMap())},
                                   {Text("verification_id"), Text("v")},
                                   {Text("authorization"), EncodableValue(AuthorizationMap())}})},
      {"present with an empty verification id", "presentInstaller",
       EncodableValue(
           EncodableMap{{Text("release"), EncodableValue(ValidReleaseMap())}, {Text("verification_id"), Text("")}})},
      {"advance with an extra key", "compareAndAdvanceHighWater",
       EncodableValue(EncodableMap{{Text("expected"), EncodableValue(HighWaterMap())},
                                   {Text("next"), EncodableValue(HighWaterMap(6))},
                                   {Text("force"), EncodableValue(true)}})},
      {"advance to sequence 0", "compareAndAdvanceHighWater",
       EncodableValue(EncodableMap{{Text("expected"), EncodableValue(HighWaterMap())},
                                   {Text("next"), EncodableValue(HighWaterMap(0))}})},
      {"ticket of 43", "publicPresentInstaller",
       EncodableValue(EncodableMap{{Text("ticket"), Text("public_msix_" + hex32.substr(1))}})},
      {"ticket of 45", "publicPresentInstaller",
       EncodableValue(EncodableMap{{Text("ticket"), Text("public_msix_" + hex32 + "a")}})},
      {"ticket without the prefix", "publicPresentInstaller",
       EncodableValue(EncodableMap{{Text("ticket"), Text("private_msix" + hex32)}})},
      {"ticket with an extra key", "publicPresentInstaller",
       EncodableValue(EncodableMap{{Text("ticket"), Text("public_msix_" + hex32)}, {Text("x"), Text("y")}})},
      {"public download with an extra key", "publicDownloadAndVerify",
       EncodableValue(With(std::get<EncodableMap>(PublicDownloadArguments()), "ticket", Text("x")))},
      {"readHighWater with an empty map", "readHighWater", EncodableValue(EncodableMap{})},
      {"recover with an empty list", "recover", EncodableValue(EncodableList{})},
      {"wipe with false", "cancelAndDeleteForRemoteWipe", EncodableValue(false)},
      {"cancelDownload with a map", "cancelDownload", EncodableValue(EncodableMap{})},
      {"publicCancelDownload with 0", "publicCancelDownload", EncodableValue(int32_t{0})},
      {"capabilities with an empty map", "capabilities", EncodableValue(EncodableMap{})},
      {"publicCapabilities with a string", "publicCapabilities", Text("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = Call(c.method, c.arguments);
    EXPECT_EQ(reply.kind, ReplyKind::error);
    EXPECT_EQ(reply.code, "invalid_arguments");
    EXPECT_EQ(reply.message, kRequestRejected);
  }
  // Both logs stay empty, so every rejection happened before the service.
  EXPECT_TRUE(engine_script_->Calls().empty());
  EXPECT_TRUE(script_->Calls().empty());
}

// Each name differs from a real method only by case, a shorter or longer form, or is empty, and
// each is not_implemented with any argument, so no argument check runs for an unknown name.
TEST_F(UpdateChannelTest, UnknownMethodsAreNotImplementedWhateverTheirArguments) {
  for (const char* method : {"Capabilities", "fetchmanifest", "cancel", "publicCapabilitiesV2", ""}) {
    for (const EncodableValue& arguments : {EncodableValue(), EncodableValue(EncodableMap{}), Text("x")}) {
      SCOPED_TRACE(method);
      EXPECT_EQ(Call(method, arguments).kind, ReplyKind::not_implemented);
    }
  }
}

TEST_F(UpdateChannelTest, QueuedMethodsAnswerWithTheirMaps) {
  engine_script_->manifest.status_code = 4294967295u;  // widened, not sign-extended
  engine_script_->manifest.content_type = L"application/json";
  engine_script_->manifest.cache_control = L"no-store";
  // Body bytes come back as a byte list, not as text.
  engine_script_->manifest.body = {'{', '}'};
  const auto manifest =
      Call("fetchManifest", EncodableValue(EncodableMap{{Text("manifest_uri"), Text(kManifestUri)},
                                                        {Text("authorization"), EncodableValue(AuthorizationMap())}}));
  ASSERT_EQ(manifest.kind, ReplyKind::success);
  // Header names in the reply are lower case with hyphens, not the field names of the response.
  EXPECT_EQ(manifest.value,
            EncodableValue(EncodableMap{
                {Text("schema_version"), EncodableValue(1)},
                {Text("status_code"), EncodableValue(int64_t{4294967295})},
                {Text("headers"), EncodableValue(EncodableMap{{Text("content-type"), Text("application/json")},
                                                              {Text("cache-control"), Text("no-store")}})},
                {Text("body"), EncodableValue(std::vector<uint8_t>{'{', '}'})},
            }));
  // The engine gets the authorization as the application sent it.
  EXPECT_EQ(engine_script_->fetched_with.binding_handle, L"binding-1");
  EXPECT_EQ(engine_script_->fetched_with.generation, 3u);
  EXPECT_EQ(engine_script_->fetched_with.expires_at, 1796551200u);

  // 2147483648 is one past the largest 32-bit signed value, so the sequence must come back as a
  // 64-bit integer unchanged.
  engine_script_->high_water = {L"rel_a", 2147483648u, L"ab"};
  // Called with no arguments, the only form the argument check accepts.
  const auto high_water = Call("readHighWater");
  ASSERT_EQ(high_water.kind, ReplyKind::success);
  EXPECT_EQ(high_water.value, EncodableValue(EncodableMap{
                                  {Text("schema_version"), EncodableValue(1)},
                                  {Text("present"), EncodableValue(true)},
                                  {Text("release_id"), Text("rel_a")},
                                  {Text("sequence"), EncodableValue(int64_t{2147483648})},
                                  {Text("manifest_sha256"), Text("ab")},
                              }));

  // The next sequence is sent as a 32-bit integer and still reaches the engine as 6, so both
  // integer widths are accepted.
  const EncodableMap next = {{Text("release_id"), Text("rel_b")},
                             {Text("sequence"), EncodableValue(int32_t{6})},
                             {Text("manifest_sha256"), Text("cd")}};
  const auto advanced = Call("compareAndAdvanceHighWater", EncodableValue(EncodableMap{
                                                               {Text("expected"), EncodableValue(HighWaterMap())},
                                                               {Text("next"), EncodableValue(next)},
                                                           }));
  ASSERT_EQ(advanced.kind, ReplyKind::success);
  EXPECT_EQ(advanced.value, EncodableValue(true));
  // Each high water where the engine expects it.
  EXPECT_EQ(engine_script_->expected_given.release_id, L"rel_a");
  EXPECT_EQ(engine_script_->expected_given.sequence, 5u);
  EXPECT_EQ(engine_script_->expected_given.manifest_sha256, L"ab");
  EXPECT_EQ(engine_script_->next_given.release_id, L"rel_b");
  EXPECT_EQ(engine_script_->next_given.sequence, 6u);
  EXPECT_EQ(engine_script_->next_given.manifest_sha256, L"cd");

  // size_bytes is 4294967296, one past the 32-bit range, and the ids differ from the sent release,
  // so the reply must be built from the engine's verification rather than the request.
  engine_script_->verified = {L"ver-9",     L"rel_c",     7,          L"mf",       4294967296, L"pk",
                              L"Zolmen.Id", L"Zolmen.Fn", L"9.8.7.6", L"CN=Other", L"crt",     L"tsc"};
  const auto verified = Call("downloadAndVerify", DownloadArguments());
  ASSERT_EQ(verified.kind, ReplyKind::success);
  EXPECT_EQ(verified.value, EncodableValue(EncodableMap{
                                {Text("schema_version"), EncodableValue(1)},
                                {Text("verification_id"), Text("ver-9")},
                                {Text("release_id"), Text("rel_c")},
                                {Text("sequence"), EncodableValue(int64_t{7})},
                                {Text("manifest_sha256"), Text("mf")},
                                {Text("size_bytes"), EncodableValue(int64_t{4294967296})},
                                {Text("package_sha256"), Text("pk")},
                                {Text("package_identity"), Text("Zolmen.Id")},
                                {Text("package_full_name"), Text("Zolmen.Fn")},
                                {Text("package_version"), Text("9.8.7.6")},
                                {Text("publisher"), Text("CN=Other")},
                                {Text("certificate_sha256"), Text("crt")},
                                {Text("timestamp_certificate_sha256"), Text("tsc")},
                            }));
  // The release and the authorization, as sent.
  EXPECT_EQ(engine_script_->downloaded.release_id, L"rel_2026.12-a_1");
  // These values come from the release that was sent, not from the scripted verification.
  EXPECT_EQ(engine_script_->downloaded.sequence, 7u);
  EXPECT_EQ(engine_script_->downloaded.size_bytes, 1024u);
  EXPECT_EQ(engine_script_->downloaded.timestamp_certificate_sha256, L"dd");
  EXPECT_EQ(engine_script_->downloaded_with.binding_handle, L"binding-1");
  EXPECT_EQ(engine_script_->downloaded_with.generation, 3u);
  EXPECT_EQ(engine_script_->downloaded_with.expires_at, 1796551200u);

  // Takes only release and verification_id; adding authorization is one of the rejected cases.
  const auto presented =
      Call("presentInstaller", EncodableValue(EncodableMap{{Text("release"), EncodableValue(ValidReleaseMap())},
                                                           {Text("verification_id"), Text("ver-9")}}));
  ASSERT_EQ(presented.kind, ReplyKind::success);
  EXPECT_EQ(presented.value, EncodableValue(true));
  // The candidate is built from the verification id and the release.
  EXPECT_EQ(engine_script_->presented.verification_id, L"ver-9");
  EXPECT_EQ(engine_script_->presented.release_id, L"rel_2026.12-a_1");
  EXPECT_EQ(engine_script_->presented.sequence, 7u);
  EXPECT_EQ(engine_script_->presented.package_full_name, L"Zolmen.DorivevAvazoduzi_1.2.3.4_x64__abc");
  EXPECT_EQ(engine_script_->presented.timestamp_certificate_sha256, L"dd");
  EXPECT_EQ(engine_script_->presented_release.release_id, L"rel_2026.12-a_1");
  EXPECT_EQ(engine_script_->presented_release.package_version, L"1.2.3.4");

  // Takes no arguments and answers true from the engine's default Result.
  const auto wiped = Call("cancelAndDeleteForRemoteWipe");
  ASSERT_EQ(wiped.kind, ReplyKind::success);
  EXPECT_EQ(wiped.value, EncodableValue(true));
}

// A ticket is single use: after one presentation the same ticket fails with invalid_configuration.
TEST_F(UpdateChannelTest, PublicTicketThenInstaller) {
  const auto ticket = Call("publicDownloadAndVerify", PublicDownloadArguments());
  ASSERT_EQ(ticket.kind, ReplyKind::success) << ticket.code;
  const auto& map = std::get<EncodableMap>(ticket.value);
  // The ticket reply has exactly two entries, schema_version and ticket.
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(Text("schema_version")), EncodableValue(1));
  const EncodableValue ticket_text = map.at(Text("ticket"));
  // 44 is the 12-character prefix plus 32 hex characters, the length the 43 and 45 rejection cases
  // bracket.
  EXPECT_EQ(std::get<std::string>(ticket_text).size(), 44u);

  const auto installer = Call("publicPresentInstaller", EncodableValue(EncodableMap{{Text("ticket"), ticket_text}}));
  ASSERT_EQ(installer.kind, ReplyKind::success);
  // The reply reports that the installer UI opened but never that installation completed.
  EXPECT_EQ(installer.value, EncodableValue(EncodableMap{{Text("schema_version"), EncodableValue(1)},
                                                         {Text("installer_ui_opened"), EncodableValue(true)},
                                                         {Text("installation_completed"), EncodableValue(false)}}));
  ExpectOperationError(Call("publicPresentInstaller", EncodableValue(EncodableMap{{Text("ticket"), ticket_text}})),
                       "invalid_configuration");
  // Cancelling with no public download in flight still answers true.
  const auto cancelled = Call("publicCancelDownload");
  ASSERT_EQ(cancelled.kind, ReplyKind::success);
  EXPECT_EQ(cancelled.value, EncodableValue(true));
}

// Result codes 1 to 16 map in order to these names, and an unknown code such as 0xFFFFFFFF falls
// back to platform.
TEST_F(UpdateChannelTest, EveryResultCodeMapsToItsErrorCode) {
  const std::vector<const char*> codes = {
      "unavailable",      "invalid_configuration",
      "invalid_response", "authorization",
      "network",          "timeout",
      "cancelled",        "rollback",
      "filesystem",       "hash_mismatch",
      "package_identity", "authenticode",
      "timestamp",        "wipe_pending",
      "installer",        "platform",
  };
  // code - 1 indexes codes, so code 1 gives unavailable and code 16 gives platform.
  for (std::uint32_t code = 1; code <= codes.size(); ++code) {
    SCOPED_TRACE(code);
    engine_script_->result = {code};
    // recover and readHighWater both answer with result, so any engine-backed operation can carry
    // the error.
    ExpectOperationError(Call("recover"), codes[code - 1]);
  }
  engine_script_->result = {0xFFFFFFFFu};
  ExpectOperationError(Call("readHighWater"), "platform");
}

// Phases 1 to 5 map to names; phase 1 sends nulls for the release fields, while out-of-range
// phases 0 and 6 read as absent yet keep the fields.
TEST_F(UpdateChannelTest, DurableStateByPhase) {
  struct Case {
    std::uint32_t phase;
    const char* name;
    bool filled;
  };
  const std::vector<Case> cases = {
      {1, "absent", false}, {2, "partial", true}, {3, "verified", true}, {4, "installerRequested", true},
      {5, "revoked", true}, {0, "absent", true},  {6, "absent", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    // 4294967295 checks that the sequence is widened to 64 bits rather than sign-extended.
    engine_script_->durable_state = {c.phase, L"rel_b", 4294967295u, L"cd"};
    const auto reply = Call("recover");
    ASSERT_EQ(reply.kind, ReplyKind::success);
    EXPECT_EQ(reply.value, EncodableValue(EncodableMap{
                               {Text("schema_version"), EncodableValue(1)},
                               {Text("phase"), Text(c.name)},
                               {Text("release_id"), c.filled ? Text("rel_b") : EncodableValue()},
                               {Text("sequence"), c.filled ? EncodableValue(int64_t{4294967295}) : EncodableValue()},
                               {Text("manifest_sha256"), c.filled ? Text("cd") : EncodableValue()},
                           }));
  }
}

// 0xD800 is a lone high surrogate, which cannot be converted to UTF-8; only that field becomes
// null while the others still convert.
TEST_F(UpdateChannelTest, AnUnconvertibleTextIsSentAsNull) {
  engine_script_->high_water = {std::wstring(L"rel_") + wchar_t(0xD800), 3, L"ab"};
  const auto reply = Call("readHighWater");
  ASSERT_EQ(reply.kind, ReplyKind::success);
  const auto& map = std::get<EncodableMap>(reply.value);
  EXPECT_EQ(map.at(Text("release_id")), EncodableValue());
  EXPECT_EQ(map.at(Text("manifest_sha256")), Text("ab"));
}

TEST_F(UpdateChannelTest, QueuedRepliesArriveThroughTheCompletionMessage) {
  // StartCall returns before the worker answers, so the reply is only seen after the completion
  // message is pumped.
  auto call = StartCall("recover");
  EXPECT_FALSE(call->done);  // the worker's answer waits for the window
  ASSERT_TRUE(PumpUntilDone(call));
  EXPECT_EQ(call->Reply().kind, ReplyKind::success);
}

// Private and public downloads share one slot: while the private download is held, another of
// either kind fails with unavailable and the public platform is never called.
TEST_F(UpdateChannelTest, OneDownloadAtATimePrivateOrPublic) {
  engine_script_->verified.verification_id = L"first";
  auto first = StartBlockedDownload();
  ExpectOperationError(Call("downloadAndVerify", DownloadArguments()), "unavailable");
  ExpectOperationError(Call("publicDownloadAndVerify", PublicDownloadArguments()), "unavailable");
  EXPECT_FALSE(first->done);
  EXPECT_TRUE(script_->Calls().empty());

  engine_script_->download_gate->Open();
  ASSERT_TRUE(PumpUntilDone(first));
  const auto reply = first->Reply();
  ASSERT_EQ(reply.kind, ReplyKind::success);
  EXPECT_EQ(std::get<EncodableMap>(reply.value).at(Text("verification_id")), Text("first"));
  // No cancel was sent, so the download's flag stayed down.
  EXPECT_FALSE(engine_script_->flag_seen_raised.load());

  // The finished download left the slot.
  EXPECT_EQ(Call("publicDownloadAndVerify", PublicDownloadArguments()).kind, ReplyKind::success);
  EXPECT_EQ(Call("downloadAndVerify", DownloadArguments()).kind, ReplyKind::success);
}

// cancelDownload is answered while the download is still held, so a cancel does not wait behind
// the busy worker.
TEST_F(UpdateChannelTest, CancelDownloadRepliesBeforeTheDownloadWhichKeepsItsOwnResult) {
  auto download = StartBlockedDownload();
  // Set after the download started; the download reads result only when it returns, so it ends
  // with network.
  engine_script_->result = {kNetwork};
  const auto cancelled = Call("cancelDownload");
  ASSERT_EQ(cancelled.kind, ReplyKind::success);
  EXPECT_EQ(cancelled.value, EncodableValue(true));
  EXPECT_FALSE(download->done);
  // The cancel is the last engine call so far, so it reached the engine while the download was
  // still running.
  EXPECT_EQ(engine_script_->Calls().back(), "cancelDownload");

  engine_script_->download_gate->Open();
  ASSERT_TRUE(PumpUntilDone(download));
  ExpectOperationError(download->Reply(), "network");
  // The service raised the download's own flag as well as calling the engine's cancel.
  EXPECT_TRUE(engine_script_->flag_seen_raised.load());
}

// A cancel's answer is the component's own: a failing one reaches the
// application as its code, and the download still ends cancelled.
TEST_F(UpdateChannelTest, BothCancelsAnswerWithTheComponentsOwnFailure) {
  // Set before the download starts; it changes only the cancel's answer.
  engine_script_->cancel_result = {kTimeout};
  auto download = StartBlockedDownload();
  ExpectOperationError(Call("cancelDownload"), "timeout");
  EXPECT_FALSE(download->done);
  engine_script_->download_gate->Open();
  ASSERT_TRUE(PumpUntilDone(download));
  EXPECT_TRUE(engine_script_->flag_seen_raised.load());

  script_->download_gate = std::make_shared<Gate>();
  // The fake public download then ignores the component's cancel and returns only once its gate
  // opens.
  script_->download_stops_on_cancel = false;
  script_->cancel_result = {kNetwork};
  auto public_download = StartCall("publicDownloadAndVerify", PublicDownloadArguments());
  ASSERT_TRUE(script_->download_started.WaitFor(5s));
  ExpectOperationError(Call("publicCancelDownload"), "network");
  EXPECT_FALSE(public_download->done);
  script_->download_gate->Open();
  ASSERT_TRUE(PumpUntilDone(public_download));
  // Ends cancelled even though the component's cancel failed.
  ExpectOperationError(public_download->Reply(), "cancelled");
  // The service raised the download's own flag, not only the component's.
  EXPECT_TRUE(script_->download_saw_flag.load());
  // Nothing stays staged after the cancelled public download.
  EXPECT_FALSE(script_->Staged());
}

// The wipe runs on its own worker, so it is answered while the download is still held, and it
// raises the download's flag before reaching the engine.
TEST_F(UpdateChannelTest, RemoteWipeRaisesTheDownloadFlagAndRunsBesideTheBlockedDownload) {
  auto download = StartBlockedDownload();
  auto wipe = StartCall("cancelAndDeleteForRemoteWipe");
  ASSERT_TRUE(PumpUntilDone(wipe));
  const auto reply = wipe->Reply();
  ASSERT_EQ(reply.kind, ReplyKind::success);
  EXPECT_EQ(reply.value, EncodableValue(true));
  EXPECT_TRUE(engine_script_->flag_raised_before_wipe.load());
  // Different thread ids show that the wipe did not run on the download's worker.
  EXPECT_NE(engine_script_->wipe_thread.load(), engine_script_->download_thread.load());
  EXPECT_FALSE(download->done);
  EXPECT_FALSE(engine_script_->download_returned.load());

  // Opening the gate lets the held download return so its reply can be pumped.
  engine_script_->download_gate->Open();
  ASSERT_TRUE(PumpUntilDone(download));
}

// With stops_on_flag the held download ends as soon as teardown raises its flag; the queued
// recover must never reach the engine.
TEST_F(UpdateChannelTest, TeardownDuringADownloadCancelsJoinsAndNeverReplies) {
  auto download = StartBlockedDownload(/*stops_on_flag=*/true);
  auto queued = StartCall("recover");  // waits behind the download on the same worker
  channel_.reset();
  // Already true right after reset, so destroying the channel waited for the download to return.
  EXPECT_TRUE(engine_script_->download_returned.load());
  EXPECT_TRUE(engine_script_->flag_seen_raised.load());
  const auto calls = engine_script_->Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "cancelDownload"), calls.end());
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "recover"), calls.end());
  const auto public_calls = script_->Calls();
  // Teardown also cancels the public component, even though no public download ran in this test.
  EXPECT_NE(std::find(public_calls.begin(), public_calls.end(), "cancel"), public_calls.end());

  // Whatever arrives later is not an answer from the channel.
  CompletionWindow::PumpPending();
  for (const auto& call : {download, queued}) {
    // A call marked done here can only hold the empty answer that decodes as not_implemented,
    // never the channel's own reply.
    if (call->done) EXPECT_EQ(call->Reply().kind, ReplyKind::not_implemented);
  }
}

}  // namespace
}  // namespace zolmen::windows_updater
