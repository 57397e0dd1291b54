#pragma once
// Plays the application script on the platform thread, one step per turn of
// the message loop, and writes the transcript.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script.h"

struct FlutterDesktopEngine;

namespace standin {

class ScriptPlayer {
 public:
  explicit ScriptPlayer(FlutterDesktopEngine& engine);
  ~ScriptPlayer();
  ScriptPlayer(const ScriptPlayer&) = delete;
  ScriptPlayer& operator=(const ScriptPlayer&) = delete;

  // Opens the transcript, writes the arguments and plug-ins, loads the
  // script and schedules its first step.
  void Start();
  void OnTimer(UINT_PTR timer);

 private:
  void ScheduleNext();
  void RunStep();
  void Send(const std::string& channel, const std::vector<uint8_t>& message, std::string description);
  void OnReply(uint64_t token, const uint8_t* data, size_t size);
  HWND TopLevelWindow() const;

  FlutterDesktopEngine& engine_;
  std::vector<ScriptStep> steps_;
  size_t next_ = 0;
  uint64_t awaited_token_ = 0;  // Non-zero while a call waits for its reply.
  uint64_t last_token_ = 0;
  std::string awaited_line_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace standin
