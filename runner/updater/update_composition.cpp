/*
 * Builds the update service from the compile-time release configuration. The readiness flags are
 * always copied. With the engine built in, the website update engine is created from the
 * configured origin and publisher. With the public updater also built in, a PublicFloorUpdater is
 * created over a Windows package platform that shares the same origin endpoint. Without these
 * build flags, the engine and updater members keep the composition's defaults.
 */
#include "update_composition.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "release_configuration.inc"

#if ZOLMEN_BUILD_HAS_UPDATE_ENGINE
#include "install_system.h"
#include "updater/engine/website_update_engine.h"
#include "updater/engine/windows_public_package_platform.h"
#endif

namespace zolmen::windows_updater {
namespace {

namespace configured = release_configuration;

#if ZOLMEN_BUILD_HAS_UPDATE_ENGINE
// The configuration's texts are printable ASCII (its rules say so).
std::wstring Wide(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

// Only lower-case hex digits are accepted; an upper-case digit gives -1 and leaves no pin at all.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The key pin, when the configuration holds one (64 lower-case hex digits).
std::optional<engine::Sha256Digest> KeyPin() {
  // Any text that is not exactly 64 characters gives no pin, rather than a partial one.
  const std::string text = configured::kOriginKeyPin;
  engine::Sha256Digest pin{};
  if (text.size() != 2 * pin.size()) return std::nullopt;
  for (std::size_t i = 0; i < pin.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The pair "a3" gives high 10 and low 3, so the byte is 0xa3.
    pin[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return pin;
}

engine::OriginEndpoint Origin() {
  // The configured port is narrowed to 16 bits by the cast.
  return engine::OriginEndpoint{Wide(configured::kOriginHost), static_cast<std::uint16_t>(configured::kConnectionPort),
                                KeyPin()};
}
#endif

}  // namespace

ServiceComposition ComposeUpdateService() {
  ServiceComposition composition;
  composition.flags.runtime_configured = configured::kRuntimeConfigured;
  composition.flags.native_harness_passed = configured::kNativeHarnessPassed;
  composition.flags.win10_harness_passed = configured::kWin10HarnessPassed;
  composition.flags.win11_harness_passed = configured::kWin11HarnessPassed;
  composition.flags.wipe_hook_composed = configured::kWipeHookComposed;
  composition.flags.external_anti_rollback_composed = configured::kExternalAntiRollbackComposed;
  composition.flags.public_configured = configured::kPublicConfigured;
#if ZOLMEN_BUILD_HAS_UPDATE_ENGINE
  // The origin is computed once, so the manifest engine and the public blob downloads connect to
  // the same host, port and pin.
  const engine::OriginEndpoint origin = Origin();
  engine::EngineConfiguration engine_configuration;
  engine_configuration.origin_host = origin.host;
  engine_configuration.connection_port = origin.port;
  engine_configuration.origin_key_pin = origin.key_pin;
  engine_configuration.expected_publisher = Wide(configured::kPublisher);
  composition.engine = std::make_unique<engine::WebsiteUpdateEngine>(std::move(engine_configuration));
#endif
#if ZOLMEN_BUILD_HAS_UPDATE_ENGINE && ZOLMEN_BUILD_HAS_PUBLIC_UPDATER
  PublicProfileConfiguration profile;
  profile.seed_sha256 = Wide(configured::kPublicSeedSha256);
  profile.certificate_sha256 = Wide(configured::kPublicCertificateSha256);
  profile.publisher = Wide(configured::kPublicPublisher);
  profile.package_family_name = Wide(configured::kPublicPackageFamilyName);
  engine::PublicPlatformConfiguration platform;
  // Only the origin is set; the download waits and the staging folder keep their defaults, and an
  // empty folder means the per-user default.
  platform.origin = origin;
  // No random source is passed, so tickets come from the system generator.
  composition.public_updater = std::make_unique<PublicFloorUpdater>(
      std::move(profile),
      std::make_unique<engine::WindowsPublicPackagePlatform>(std::move(platform), readiness::RealInstallSystem()));
#endif
  return composition;
}

}  // namespace zolmen::windows_updater
