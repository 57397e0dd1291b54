/*
 * Serves one method on the readiness channel. A call to getReadinessV2 with no argument runs
 * VerifyReadiness over the channel's pin set and install probes, then replies with the report as a
 * string-keyed map, or with null when verification yields nothing. Any other method name gets
 * NotImplemented, and any non-null argument gets an invalid-arguments error. The pins and the
 * probe view are fixed at construction and shared by every call.
 */
#include "windows_matrix_readiness_channel.h"

#include <utility>

#include "channels/method_channel_args.h"

namespace zolmen::readiness {
namespace {

constexpr char kChannelName[] = "app.zolmen.dizozuzazez/windows_matrix_readiness";
constexpr char kGetReadiness[] = "getReadinessV2";
constexpr char kRejectedMessage[] = "Readiness request rejected.";

using flutter::EncodableMap;
using flutter::EncodableValue;

}  // namespace

// Each report field goes out under its own text key. The integer schema version and the boolean
// verdicts keep their types, while the hashes and identifiers go out as strings.
EncodableValue ReadinessReportValue(const ReadinessReport& report) {
  const auto text = [](const std::string& value) { return EncodableValue(value); };
  return EncodableValue(EncodableMap{
      {text("schema_version"), EncodableValue(report.schema_version)},
      {text("contract"), text(report.contract)},
      {text("receipt_sha256"), text(report.receipt_sha256)},
      {text("source_commit"), text(report.source_commit)},
      {text("source_tree"), text(report.source_tree)},
      {text("toolchain_manifest_sha256"), text(report.toolchain_manifest_sha256)},
      {text("sqlcipher_dll_sha256"), text(report.sqlcipher_dll_sha256)},
      {text("harness_executable_sha256"), text(report.harness_executable_sha256)},
      {text("signer_key_sha256"), text(report.signer_key_sha256)},
      {text("external_signature_verified"), EncodableValue(report.external_signature_verified)},
      {text("sqlcipher_harness_passed"), EncodableValue(report.sqlcipher_harness_passed)},
      {text("dpapi_harness_passed"), EncodableValue(report.dpapi_harness_passed)},
      {text("lifecycle_harness_passed"), EncodableValue(report.lifecycle_harness_passed)},
      {text("host_standard_user_passed"), EncodableValue(report.host_standard_user_passed)},
      {text("reproducible_inputs_passed"), EncodableValue(report.reproducible_inputs_passed)},
      {text("win10_harness_passed"), EncodableValue(report.win10_harness_passed)},
      {text("win11_harness_passed"), EncodableValue(report.win11_harness_passed)},
      {text("production_authorized"), EncodableValue(report.production_authorized)},
  });
}

// Delegates to the full constructor, with RealInstallSystem() as the probe view.
WindowsMatrixReadinessChannel::WindowsMatrixReadinessChannel(flutter::BinaryMessenger* messenger, ReadinessPinSet pins)
    : WindowsMatrixReadinessChannel(messenger, std::move(pins), RealInstallSystem()) {}

// Members are initialised in declaration order, so pins_ and system_ are already set when binding_
// receives the handler that reads them.
WindowsMatrixReadinessChannel::WindowsMatrixReadinessChannel(flutter::BinaryMessenger* messenger, ReadinessPinSet pins,
                                                             const InstallSystem& system)
    : pins_(std::move(pins)),
      system_(system),
      binding_(messenger, kChannelName,
               [this](const flutter::MethodCall<EncodableValue>& call, channels::MethodResultPtr result) {
                 HandleMethodCall(call, std::move(result));
               }) {}

void WindowsMatrixReadinessChannel::HandleMethodCall(const flutter::MethodCall<EncodableValue>& call,
                                                     channels::MethodResultPtr result) {
  if (call.method_name() != kGetReadiness) {
    result->NotImplemented();
    return;
  }
  // The method takes no argument: null is served, anything else refused.
  if (!channels::IsNullArgument(call.arguments())) {
    channels::ReplyError(*result, channels::kInvalidArguments, kRejectedMessage);
    return;
  }
  // Verification runs afresh on every call and nothing is cached. An empty optional becomes a null
  // reply, so the caller cannot tell a build without pins from a failed check.
  const std::optional<ReadinessReport> report = VerifyReadiness(pins_, system_);
  result->Success(report ? ReadinessReportValue(*report) : EncodableValue());
}

}  // namespace zolmen::readiness
