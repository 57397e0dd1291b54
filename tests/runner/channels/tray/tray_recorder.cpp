/*
 * While a TrayRecorder lives, the tray's shell requests, window flashes and clock reads are routed
 * through recording functions. The constructor installs a static table of them and points the
 * file-level active pointer at itself, and the destructor undoes both. Each shell or flash request
 * is copied into the recorder and then passed to the real call, except a NIM_ADD that refuse_add
 * turns down. The clock returns the recorder's hand-set now. A second recorder would take the
 * pointer over, so only one is meant to exist at a time.
 */
#include "tray_recorder.h"

namespace zolmen::testing {
namespace {

TrayRecorder* active = nullptr;

BOOL RecordNotifyIcon(DWORD message, NOTIFYICONDATAW* data) noexcept {
  active->shell.push_back({message, *data});
  // The refused add is still recorded, so tests can count the attempt.
  if (message == NIM_ADD && active->refuse_add) return FALSE;
  return channels::RealTraySystem().notify_icon(message, data);
}

BOOL RecordFlash(FLASHWINFO* info) noexcept {
  active->flashes.push_back(*info);
  return channels::RealTraySystem().flash_window(info);
}

ULONGLONG ReadClock() noexcept { return active->now; }

constexpr channels::TraySystem kRecordingSystem{&RecordNotifyIcon, &RecordFlash, &ReadClock};

}  // namespace

TrayRecorder::TrayRecorder() {
  active = this;
  channels::SetTraySystemForTesting(&kRecordingSystem);
}

TrayRecorder::~TrayRecorder() {
  channels::SetTraySystemForTesting(nullptr);
  active = nullptr;
}

std::vector<ShellRequest> TrayRecorder::Requests(DWORD message) const {
  std::vector<ShellRequest> found;
  for (const auto& request : shell) {
    if (request.message == message) found.push_back(request);
  }
  return found;
}

std::vector<ShellRequest> TrayRecorder::Balloons() const {
  std::vector<ShellRequest> found;
  for (const auto& request : Requests(NIM_MODIFY)) {
    if (request.record.uFlags & NIF_INFO) found.push_back(request);
  }
  return found;
}

void TrayRecorder::Clear() {
  shell.clear();
  flashes.clear();
}

}  // namespace zolmen::testing
