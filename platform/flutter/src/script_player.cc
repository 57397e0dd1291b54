/*
 * Runs the parsed script one step at a time on the engine's platform thread and records each step
 * and its result in the transcript. Start writes a header, loads and parses the script, and queues
 * the first RunStep through PostTask. Each step either queues the next one itself or leaves the
 * continuation to OnReply (calls and raw messages) or OnTimer (waits and reply timeouts). At most
 * one message awaits a reply at a time, tracked by awaited_token_. The shared alive_ flag lets
 * queued tasks and reply callbacks detect that the player is gone.
 */
#include "script_player.h"

#include <flutter/method_result_functions.h>
#include <flutter/standard_method_codec.h>

#include <cstdlib>

#include "engine.h"
#include "plugin_records.h"
#include "screenshot.h"
#include "text.h"
#include "transcript.h"
#include "value_text.h"

namespace standin {

namespace {

// Timer ids on the engine's task window: one for wait steps and one for the reply timeout. OnTimer
// tells them apart by id.
constexpr UINT_PTR kWaitTimer = 1;
constexpr UINT_PTR kReplyTimer = 2;
constexpr UINT kReplyTimeoutMs = 10000;
// Script files larger than 16 MiB are refused rather than read.
constexpr DWORD kMaxScriptBytes = 16 * 1024 * 1024;

bool ReadWholeFile(const std::wstring& path, std::string* content) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  // The size check also bounds the later DWORD cast. An empty file succeeds with empty content
  // without calling ReadFile, and a short read counts as failure.
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart <= kMaxScriptBytes;
  if (ok) {
    content->resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    ok = content->empty() || (ReadFile(file, &(*content)[0], static_cast<DWORD>(content->size()), &read, nullptr) &&
                              read == content->size());
  }
  CloseHandle(file);
  return ok;
}

// The answer as a transcript phrase.
std::string DescribeReply(const uint8_t* data, size_t size) {
  // An empty reply is reported as not_implemented before any decoding. Otherwise, whichever
  // handler the codec invokes sets text. An envelope that cannot be decoded is described by its
  // byte count instead.
  if (data == nullptr || size == 0) return "not_implemented";
  std::string text;
  flutter::MethodResultFunctions<flutter::EncodableValue> result(
      [&text](const flutter::EncodableValue* value) {
        text = "success " + FormatValue(value ? *value : flutter::EncodableValue());
      },
      [&text](const std::string& code, const std::string& message, const flutter::EncodableValue* details) {
        text = "error " + QuoteBytes(code) + " " + QuoteBytes(message) + " " +
               FormatValue(details ? *details : flutter::EncodableValue());
      },
      [&text] { text = "not_implemented"; });
  if (!flutter::StandardMethodCodec::GetInstance().DecodeAndProcessResponseEnvelope(data, size, &result)) {
    return "malformed_reply " + std::to_string(size) + " bytes";
  }
  return text;
}

// A name that is wholly a number (decimal, 0x hex or leading-zero octal) is used as the message
// id, e.g. "0x0400" gives 1024. Anything else, including an empty name, is registered with
// RegisterWindowMessageW, which returns 0 on failure.
UINT MessageNumber(const std::string& name) {
  char* end = nullptr;
  const unsigned long number = std::strtoul(name.c_str(), &end, 0);
  if (!name.empty() && end == name.c_str() + name.size()) return static_cast<UINT>(number);
  return RegisterWindowMessageW(ToWide(name).c_str());
}

}  // namespace

ScriptPlayer::ScriptPlayer(FlutterDesktopEngine& engine) : engine_(engine) {}

// Destroying alive_ along with the object expires the weak copies held by queued tasks and reply
// callbacks, so they skip their work afterwards. Both timers are killed on the task window.
ScriptPlayer::~ScriptPlayer() {
  *alive_ = false;
  if (engine_.task_window != nullptr) {
    KillTimer(engine_.task_window, kWaitTimer);
    KillTimer(engine_.task_window, kReplyTimer);
  }
}

void ScriptPlayer::Start() {
  engine_.transcript = Transcript::Open();
  Transcript& out = *engine_.transcript;
  // The header lists the entrypoint (main when none is set), the arguments and the registered
  // plugins before any script is looked for, so it appears even when no script exists.
  out.WriteLine("entrypoint " + (engine_.entrypoint.empty() ? std::string("main") : engine_.entrypoint));
  out.WriteLine("arguments " + std::to_string(engine_.entrypoint_arguments.size()));
  for (const std::string& argument : engine_.entrypoint_arguments) out.WriteLine("argument " + QuoteBytes(argument));
  const std::vector<std::string> plugins = RegisteredPlugins();
  out.WriteLine("plugins " + std::to_string(plugins.size()));
  for (const std::string& plugin : plugins) out.WriteLine("plugin " + plugin);

  // An environment variable can name the script. Otherwise it is the executable's base name plus
  // .script in the assets folder, e.g. app.exe looks for app.script.
  std::wstring path = EnvironmentValue(L"ZOLMEN_STANDIN_SCRIPT");
  if (path.empty()) path = engine_.assets_path + L"\\" + ExecutableBaseName() + L".script";
  std::string text;
  // Without a readable script, only the header and a "script none" line are written and no step is
  // ever scheduled, so no "script finished" line follows.
  if (!ReadWholeFile(path, &text)) {
    out.WriteLine("script none " + QuoteBytes(ToUtf8(path)));
    return;
  }
  ParsedScript script = ParseScript(text);
  out.WriteLine("script " + QuoteBytes(ToUtf8(path)) + " steps " + std::to_string(script.steps.size()));
  // Parse errors are logged, but the steps that did parse still run.
  for (const std::string& error : script.errors) out.WriteLine("script_error " + error);
  steps_ = std::move(script.steps);
  ScheduleNext();
}

void ScriptPlayer::ScheduleNext() {
  // The task captures a weak copy of alive_, so a task still queued when the player is destroyed
  // skips RunStep instead of touching a freed object.
  std::weak_ptr<bool> alive = alive_;
  PostTask(engine_, [this, alive] {
    if (!alive.expired()) RunStep();
  });
}

HWND ScriptPlayer::TopLevelWindow() const {
  if (engine_.view == nullptr || engine_.view->hwnd == nullptr) return nullptr;
  return GetAncestor(engine_.view->hwnd, GA_ROOT);
}

void ScriptPlayer::RunStep() {
  // While a call awaits its reply nothing runs. OnReply or the reply timeout clears the token and
  // schedules the next turn.
  if (awaited_token_ != 0) return;
  if (next_ >= steps_.size()) {
    // Past the end, "script finished" is written only on the first such turn. Moving next_ one
    // beyond the end makes later turns return silently.
    if (next_ == steps_.size()) engine_.transcript->WriteLine("script finished");
    next_ = steps_.size() + 1;
    return;
  }
  // next_ advances before the step runs, so the next turn always picks up the following step.
  const ScriptStep& step = steps_[next_++];
  Transcript& out = *engine_.transcript;
  switch (step.kind) {
    case ScriptStep::Kind::call: {
      // The step's value is copied into the call and encoded with the standard method codec, the
      // same codec DescribeReply uses to decode replies.
      flutter::MethodCall<flutter::EncodableValue> call(step.method,
                                                        std::make_unique<flutter::EncodableValue>(step.value));
      const auto message = flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(call);
      Send(step.channel, *message, "call " + step.channel + " " + step.method + " " + FormatValue(step.value));
      // Call, raw and wait steps return without ScheduleNext, because their continuation comes
      // from OnReply or OnTimer.
      return;
    }
    case ScriptStep::Kind::raw: {
      std::string hex;
      static const char kHex[] = "0123456789abcdef";
      for (const uint8_t byte : step.bytes) {
        // Each byte becomes two lowercase hex digits, e.g. 0x0a becomes "0a", so the transcript
        // shows the same hex form the script used.
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
      }
      Send(step.channel, step.bytes, "raw " + step.channel + " " + hex);
      return;
    }
    case ScriptStep::Kind::wait:
      out.WriteLine("wait " + std::to_string(step.number));
      // The parser capped the delay, so the UINT cast keeps its value.
      SetTimer(engine_.task_window, kWaitTimer, static_cast<UINT>(step.number), nullptr);
      return;
    case ScriptStep::Kind::screenshot: {
      std::string outcome;
      const bool saved = SaveWindowPng(TopLevelWindow(), ToWide(step.text), &outcome);
      out.WriteLine("screenshot " + QuoteBytes(step.text) + (saved ? " saved " : " failed ") + outcome);
      break;
    }
    case ScriptStep::Kind::post: {
      const UINT message = MessageNumber(step.text);
      // An id of 0 means registration failed, so nothing is posted and the line reports failure.
      const bool posted = message != 0 && PostMessageW(TopLevelWindow(), message, static_cast<WPARAM>(step.number),
                                                       static_cast<LPARAM>(step.lparam));
      out.WriteLine("post " + step.text + (posted ? " posted" : " failed"));
      break;
    }
    case ScriptStep::Kind::close: {
      const bool posted = PostMessageW(TopLevelWindow(), WM_CLOSE, 0, 0) != FALSE;
      out.WriteLine(posted ? "close posted" : "close failed");
      break;
    }
    case ScriptStep::Kind::exit:
      out.WriteLine("exit " + std::to_string(step.number));
      // The exit code is passed on as an int, and the next step is still scheduled afterwards.
      PostQuitMessage(static_cast<int>(step.number));
      break;
    case ScriptStep::Kind::echo:
      out.WriteLine("echo " + step.text);
      break;
  }
  ScheduleNext();
}

void ScriptPlayer::Send(const std::string& channel, const std::vector<uint8_t>& message, std::string description) {
  // Tokens start at 1, so 0 can mean that nothing is awaited. The reply timer is armed before
  // delivery, so a reply that never comes still ends the wait after 10 seconds.
  const uint64_t token = ++last_token_;
  awaited_token_ = token;
  awaited_line_ = std::move(description);
  SetTimer(engine_.task_window, kReplyTimer, kReplyTimeoutMs, nullptr);
  std::weak_ptr<bool> alive = alive_;
  DeliverToPlatform(engine_, channel, message.data(), message.size(),
                    [this, alive, token](const uint8_t* data, size_t size) {
                      if (!alive.expired()) OnReply(token, data, size);
                    });
}

void ScriptPlayer::OnReply(uint64_t token, const uint8_t* data, size_t size) {
  // A reply whose token is not the awaited one is logged as late_reply and does not advance the
  // script. For example, after a timeout has cleared awaited_token_ to 0, that call's reply still
  // carries its own non-zero token.
  if (token != awaited_token_) {
    engine_.transcript->WriteLine("late_reply " + DescribeReply(data, size));
    return;
  }
  KillTimer(engine_.task_window, kReplyTimer);
  awaited_token_ = 0;
  engine_.transcript->WriteLine(awaited_line_ + " => " + DescribeReply(data, size));
  ScheduleNext();
}

void ScriptPlayer::OnTimer(UINT_PTR timer) {
  // SetTimer timers repeat, so each one is killed when it first fires, which makes it one-shot.
  KillTimer(engine_.task_window, timer);
  // A reply timeout logs no_reply for the pending call and drops its token, while a wait timer
  // simply continues with the next step.
  if (timer == kReplyTimer && awaited_token_ != 0) {
    awaited_token_ = 0;
    engine_.transcript->WriteLine(awaited_line_ + " => no_reply");
  }
  ScheduleNext();
}

}  // namespace standin
