#pragma once
// Whether the system trusts a downloaded candidate package's signature:
// the system's trust check on the file (signature, digests of the package
// content), and a clean certificate chain from the signer to a trusted root
// for code signing.
#include <string>

#include "updater/update_records.h"

namespace zolmen::windows_updater {

// 0 when the package at `package_path` is signed, its content matches its
// signature, and its signer's chain is complete and trusted; authenticode
// otherwise (unsigned, a changed byte, an untrusted or partial chain, an
// unreadable file).
//
// Revocation is not checked and nothing is fetched from the network: the
// check answers from what is on the machine (a stalled fetch would hold the
// worker, and tests run offline), and the system's installer verifies the
// package's signature again on its own terms when it installs it.
[[nodiscard]] Result CheckPackageTrust(const std::wstring& package_path) noexcept;

}  // namespace zolmen::windows_updater
