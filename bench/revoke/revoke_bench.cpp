// Median time of Acquire, IsCurrent, MarkCompleted and Release on a composed
// core, beside the bare cost underneath them: DPAPI protect + unprotect of
// one 184-byte record and one write-flush-rename of a file. Prints a table
// and the ratio of each operation to that baseline; asserts nothing.
#include <windows.h>

#include <zolmen/secure_bytes.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "revoke/provisioning/revoke_provisioning.h"
#include "revoke/revoke_authority_core.h"
#include "revoke/revoke_crypto.h"
#include "revoke/revoke_state_protection.h"
#include "revoke/revoke_state_record.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace zolmen::revoke;

// Number of rounds. Each round provisions and removes its own folder, so this sets both the sample
// count and the disk churn.
constexpr int kRounds = 200;
constexpr char kAccount[] = "@alice:example.org";
constexpr char kDevice[] = "DEVICEONE";
// The incarnation given to ProvisionBinding, the registered entry and Acquire; all three use this
// one value.
constexpr std::uint64_t kIncarnation = 7;

double Microseconds(Clock::duration elapsed) { return std::chrono::duration<double, std::micro>(elapsed).count(); }

// A named list of samples. Median and Percentile99 sort in place, so they can be called in any
// order and more than once.
struct Series {
  const char* name;
  std::vector<double> samples;

  double Median() {
    std::sort(samples.begin(), samples.end());
    // For even counts this takes the upper middle: with 200 samples it reads samples[100].
    return samples.empty() ? 0.0 : samples[samples.size() / 2];
  }
  double Percentile99() {
    std::sort(samples.begin(), samples.end());
    // With 200 samples this reads samples[198]. An empty series reports 0.
    return samples.empty() ? 0.0 : samples[(samples.size() * 99) / 100];
  }
};

// Times one step and records its duration even when the step fails, so failed steps still enter
// the figures.
template <typename Step>
bool Time(Series& series, Step step) {
  const Clock::time_point start = Clock::now();
  const bool ok = step();
  series.samples.push_back(Microseconds(Clock::now() - start));
  return ok;
}

// Deletes only the files directly inside folder, resetting their attributes first so that
// read-only files can be deleted, then removes the folder itself.
void RemoveFlat(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  const HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      ::SetFileAttributesW((folder + L"\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
      ::DeleteFileW((folder + L"\\" + name).c_str());
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(folder.c_str());
}

// Fills the block with fill, fill+1, fill+2 and so on, wrapping modulo 256, so each field gets
// distinct, repeatable contents.
SecretBlock Filled(std::uint8_t fill) {
  SecretBlock block;
  for (std::size_t i = 0; i < block.size(); ++i) block.data()[i] = static_cast<std::uint8_t>(fill + i);
  return block;
}

// The baseline: what one state write and one state read cost at the least.
bool BareRoundTrip(const std::wstring& folder, const std::uint8_t* record) {
  zolmen::SecureBytes blob;
  zolmen::SecureBytes plain;
  // One protect and one unprotect of the kStateRecordSize-byte encoded record; the results are
  // only checked for success.
  if (!ProtectState(record, kStateRecordSize, blob) || !UnprotectState(blob.data(), blob.size(), plain)) return false;
  const std::wstring temporary = folder + L"\\bare.tmp";
  const std::wstring target = folder + L"\\bare.dpapi";
  // CREATE_NEW requires bare.tmp to be absent; each round works in a fresh folder, and a
  // successful rename removes the temporary name.
  const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_FLAG_WRITE_THROUGH | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      ::WriteFile(file, blob.data(), static_cast<DWORD>(blob.size()), &written, nullptr) && ::FlushFileBuffers(file);
  ::CloseHandle(file);
  // The rename runs only after the write and the flush have both succeeded, and it replaces
  // bare.dpapi with write-through.
  return ok && ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

}  // namespace

int main() {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  // The process id keeps concurrent runs from sharing folders, and each round appends its own
  // suffix.
  const std::wstring base = std::wstring(temp) + L"zolmen-revoke-bench-" + std::to_wstring(::GetCurrentProcessId());

  Series acquire{"Acquire", {}};
  Series is_current{"IsCurrent", {}};
  Series mark_completed{"MarkCompleted", {}};
  Series release{"Release", {}};
  // The baseline row; each row's median is divided by this row's median.
  Series bare{"DPAPI protect+unprotect (184 B) + file replace", {}};

  StateRecord sample;
  sample.binding_incarnation = kIncarnation;
  sample.write_counter = 1;
  sample.binding_key = Filled(1);
  sample.account_tag = Filled(2);
  sample.device_tag = Filled(3);
  std::uint8_t record[kStateRecordSize];
  // The record is encoded once, outside the timed loop, and the bare step reuses these bytes in
  // every round.
  if (!EncodeStateRecord(sample, record)) return 1;

  int failures = 0;
  for (int round = 0; round < kRounds; ++round) {
    // A completed lease is final, so every round gets a fresh binding.
    const std::wstring folder = base + L"-" + std::to_wstring(round);
    if (!ProvisionBinding(folder, kIncarnation, Filled(1), kAccount, kDevice)) return 1;
    RevokeAuthorityCore core(folder, 1000 + round);
    AuthorizationEntry entry;
    entry.account = zolmen::SecretText(std::string(kAccount));
    entry.device = zolmen::SecretText(std::string(kDevice));
    entry.binding_incarnation = kIncarnation;
    entry.native_revision = 1;
    // The authorization handle is random in each round and is copied into handle before entry is
    // moved into the core.
    if (!NewRandomBlock(entry.authorization_handle)) return 1;
    entry.authorization_value = Filled(0xA0);
    const SecretBlock handle = entry.authorization_handle;
    if (!core.RegisterAuthorization(std::move(entry))) return 1;

    AcquireResult granted;
    // The && chain stops at the first failing step. Later series get no sample that round and can
    // end with fewer than kRounds samples, and the round counts as one failure.
    const bool ok = Time(acquire,
                         [&] {
                           granted = core.Acquire(kAccount, kDevice, kIncarnation, 1, handle);
                           return granted.status.succeeded;
                         }) &&
                    Time(is_current, [&] { return core.IsCurrent(granted.lease).succeeded; }) &&
                    Time(mark_completed, [&] { return core.MarkCompleted(granted.lease).succeeded; }) &&
                    Time(release, [&] { return core.Release(granted.lease).succeeded; }) &&
                    Time(bare, [&] { return BareRoundTrip(folder, record); });
    if (!ok) ++failures;
    // Runs whether or not the round succeeded.
    RemoveFlat(folder);
  }

  const double baseline = bare.Median();
  std::printf("revoke authority core, %d rounds (median / p99 in microseconds; ratio = median / baseline median)\n",
              kRounds);
  std::printf("%-50s %10s %10s %8s\n", "operation", "median", "p99", "ratio");
  for (Series* series : {&acquire, &is_current, &mark_completed, &release, &bare}) {
    const double median = series->Median();
    std::printf("%-50s %10.1f %10.1f %8.2f\n", series->name, median, series->Percentile99(),
                baseline > 0 ? median / baseline : 0.0);
  }
  if (failures != 0) std::printf("rounds with a failed step: %d\n", failures);
  // The exit code is nonzero when any round had a failed step.
  return failures == 0 ? 0 : 1;
}
