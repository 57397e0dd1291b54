// The engine against the loopback release origin: the manifest with the
// caller's authorization, every fault of the origin with its code and
// nothing half-written, the key pin, and a whole cycle across a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine_test_support.h"
#include "test_origin.h"
#include "updater/engine/control_store.h"
#include "updater/engine/website_update_engine.h"

namespace zolmen::windows_updater::engine {
namespace {

using namespace testing;

// Every request the engine sends should arrive at this path. The origin records each path it
// receives, so comparing against this proves the engine fetched the manifest and followed no
// redirect.
constexpr char kManifestUrlPath[] = "/private/releases/stable/update-v2.json";

// Copies the characters of text as raw bytes with no terminator, so bodies and stored files can be
// compared byte for byte.
std::vector<std::uint8_t> Bytes(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

class EngineFetchTest : public ::testing::Test {
 protected:
  // Skips the whole fixture, reporting why, when the loopback origin cannot run. Otherwise it
  // trusts the test root and then resets the origin. Reset also runs in TearDown, so every test
  // starts from and leaves the same reset state.
  void SetUp() override {
    std::string why;
    if (!TestOrigin::Available(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(TestOrigin::TrustTestRoot());
    ASSERT_TRUE(TestOrigin::Reset());
  }
  void TearDown() override { TestOrigin::Reset(); }

  // Builds a configuration on this fixture's scratch store with the port of the endpoint picked by
  // other_certificate. The pin test passes true to reach the listener with the other certificate.
  EngineConfiguration Configuration(bool other_certificate = false) {
    EngineConfiguration configuration = TestConfiguration(store_, TestOrigin::Endpoint(other_certificate).port);
    return configuration;
  }

  // The scratch folder the engine writes into; the checks also read its files directly.
  ScratchStore store_;
};

TEST_F(EngineFetchTest, TheManifestComesWithItsHeadersAndIsKept) {
  const std::string manifest = R"({"schema_version":2,"releases":[{"release_id":"rel_2026.12-a_1"}]})";
  ASSERT_TRUE(TestOrigin::SetManifest(Bytes(manifest)));
  WebsiteUpdateEngine engine(Configuration());
  ManifestResponse response;
  // Kept so the expected header can be built from its own expires_at instead of from the clock.
  const UpdateAuthorization sent = Authorization();
  ASSERT_EQ(engine.FetchManifest(sent, response).code, result_code::kOk);
  EXPECT_EQ(response.status_code, 200u);
  EXPECT_EQ(response.content_type, L"application/json");
  EXPECT_EQ(response.cache_control, L"no-store, max-age=0");
  EXPECT_EQ(response.body, Bytes(manifest));
  // A successful fetch also stores exactly the served bytes under kManifestFileName.
  EXPECT_EQ(ReadBytes(store_.File(kManifestFileName)), Bytes(manifest));

  const std::vector<ReceivedRequest> received = TestOrigin::Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].path, kManifestUrlPath);
  ASSERT_TRUE(received[0].authorization.has_value());
  // The header carries the handle, the generation and the expiry, each as a quoted parameter.
  EXPECT_EQ(*received[0].authorization,
            "ZolmenUpdate binding_handle=\"bh_test-0123456789\", generation=\"3\", "
            "expires_at=\"" +
                std::to_string(sent.expires_at) + "\"");
}

TEST_F(EngineFetchTest, EachFaultOfTheOriginHasItsCodeAndLeavesTheKeptManifest) {
  WebsiteUpdateEngine engine(Configuration());
  ManifestResponse response;
  // A first good fetch stores a manifest. After every fault, kept shows that the failure neither
  // replaced nor removed it.
  ASSERT_TRUE(TestOrigin::SetManifest(Bytes("{\"first\":true}")));
  ASSERT_EQ(engine.FetchManifest(Authorization(), response).code, result_code::kOk);
  const std::vector<std::uint8_t> kept = ReadBytes(store_.File(kManifestFileName));

  // Each fault set on the origin, with its expected code: 401 and 403 give kAuthorization; 404, a
  // redirect and an oversized body give kInvalidResponse; 500 and a truncated body give kNetwork;
  // a stall before the headers or in the body gives kTimeout.
  const std::pair<const char*, std::uint32_t> faults[] = {
      {"status-401", result_code::kAuthorization},   {"status-403", result_code::kAuthorization},
      {"status-404", result_code::kInvalidResponse}, {"status-500", result_code::kNetwork},
      {"redirect", result_code::kInvalidResponse},   {"truncate", result_code::kNetwork},
      {"oversize", result_code::kInvalidResponse},   {"stall-head", result_code::kTimeout},
      {"stall-body", result_code::kTimeout},
  };
  for (const auto& [fault, code] : faults) {
    SCOPED_TRACE(fault);
    ASSERT_TRUE(TestOrigin::SetFault(fault));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(engine.FetchManifest(Authorization(), response).code, code);
    // Bounded by the waits (2 s each here), never by the origin's stall.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    // response still holds the body of the first successful fetch, so this passes only if a failed
    // fetch empties it.
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(ReadBytes(store_.File(kManifestFileName)), kept);
    // No partial or temporary file stays beside the kept manifest.
    EXPECT_EQ(store_.Files(), std::vector<std::wstring>{kManifestFileName});
  }
  // The redirect was not followed.
  for (const ReceivedRequest& request : TestOrigin::Received()) EXPECT_EQ(request.path, kManifestUrlPath);
}

TEST_F(EngineFetchTest, AnExpiredOrMalformedAuthorizationSendsNothing) {
  WebsiteUpdateEngine engine(Configuration());
  ManifestResponse response;
  // Authorization(true) must be refused locally, before any connection.
  EXPECT_EQ(engine.FetchManifest(Authorization(true), response).code, result_code::kAuthorization);
  UpdateAuthorization now = Authorization();
  now.expires_at -= 3600;  // this very second
  EXPECT_EQ(engine.FetchManifest(now, response).code, result_code::kAuthorization);
  // An empty handle, a space, a quote, a backslash, a CRLF that would add a second header, and a
  // non-ASCII character. Each would break the quoted header parameter, so each is refused.
  for (const wchar_t* handle : {L"", L"with space", L"quote\"", L"back\\slash", L"line\r\nX-Other: 1", L"\u00e9"}) {
    UpdateAuthorization odd = Authorization();
    odd.binding_handle = handle;
    EXPECT_EQ(engine.FetchManifest(odd, response).code, result_code::kAuthorization);
  }
  // Across all of these refusals, not one request reached the origin.
  EXPECT_TRUE(TestOrigin::Received().empty());
}

TEST_F(EngineFetchTest, TheKeyPinRefusesAnotherCertificateBeforeTheAuthorizationLeaves) {
  // Connects to the listener with the other certificate while pinning the key from KeyPin(false);
  // the handshake fails and the fetch reports kNetwork.
  EngineConfiguration pinned = Configuration(true);
  pinned.origin_key_pin = TestOrigin::KeyPin(false);
  WebsiteUpdateEngine refused(pinned);
  ManifestResponse response;
  EXPECT_EQ(refused.FetchManifest(Authorization(), response).code, result_code::kNetwork);
  // A listener may still see a connection, but no request it recorded may carry the authorization,
  // so the pin is checked before the header is sent.
  for (const ReceivedRequest& request : TestOrigin::Received()) {
    EXPECT_FALSE(request.authorization.has_value()) << request.listener << " " << request.path;
  }
  // A refused fetch stores no manifest.
  EXPECT_FALSE(Exists(store_.File(kManifestFileName)));

  // The same certificate system-trusted, pinned right: served.
  EngineConfiguration right = Configuration(true);
  // With this pin the same listener serves the manifest, so the earlier refusal came from the pin
  // and not from the connection.
  right.origin_key_pin = TestOrigin::KeyPin(true);
  EXPECT_EQ(WebsiteUpdateEngine(right).FetchManifest(Authorization(), response).code, result_code::kOk);
}

TEST_F(EngineFetchTest, AWholeCycleSurvivesARestart) {
  ASSERT_TRUE(TestOrigin::SetManifest(Bytes("{\"releases\":[]}")));
  {
    // The engine is destroyed when this block ends; the engine built afterwards stands in for a
    // restart.
    WebsiteUpdateEngine engine(Configuration());
    ManifestResponse response;
    ASSERT_EQ(engine.FetchManifest(Authorization(), response).code, result_code::kOk);
    HighWater high;
    ASSERT_EQ(engine.ReadHighWater(high).code, result_code::kOk);
    // On a fresh store the expected Floor(1) names nothing stored, so the floor is set to 11.
    ASSERT_EQ(engine.CompareAndAdvanceHighWater(Floor(1), Floor(11)).code, result_code::kOk);
  }
  WebsiteUpdateEngine restarted(Configuration());
  HighWater high;
  ASSERT_EQ(restarted.ReadHighWater(high).code, result_code::kOk);
  // The restarted engine reads back the sequence written before the restart.
  EXPECT_EQ(high.sequence, 11u);
  DurableState state;
  ASSERT_EQ(restarted.Recover(state).code, result_code::kOk);
  EXPECT_EQ(state.phase, durable_phase::kAbsent);
  // Expected Floor(10) does not match the stored 11, so the advance is refused as a rollback.
  EXPECT_EQ(restarted.CompareAndAdvanceHighWater(Floor(10), Floor(12)).code, result_code::kRollback);
  // The manifest fetched before the restart is still stored unchanged.
  EXPECT_EQ(ReadBytes(store_.File(kManifestFileName)), Bytes("{\"releases\":[]}"));
}

}  // namespace
}  // namespace zolmen::windows_updater::engine
