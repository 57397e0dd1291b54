#pragma once
// Application scripts: what the stand-in engine plays instead of a compiled
// application. One command per line; blank lines and lines starting with
// '#' are ignored.
//
//   call <channel> <method> [<value>]   method call (value defaults to null)
//   raw <channel> <hex bytes>           a message of exactly these bytes
//   wait <milliseconds>
//   screenshot <file.png>               the top-level window, as PNG
//   post <message> [<wparam> [<lparam>]]  posted to the top-level window;
//                                       a number (decimal or 0x...) or a
//                                       name to register
//   close                               WM_CLOSE to the top-level window
//   exit [<code>]                       ends the message loop (WM_QUIT)
//   echo <text>                         copies text into the transcript
//
// Values use the text form of value_text.h.
#include <flutter/encodable_value.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

struct ScriptStep {
  enum class Kind { call, raw, wait, screenshot, post, close, exit, echo };
  Kind kind = Kind::echo;
  int line = 0;
  std::string channel;            // call, raw
  std::string method;             // call
  flutter::EncodableValue value;  // call
  std::vector<uint8_t> bytes;     // raw
  std::string text;               // screenshot (path), post (message), echo
  uint64_t number = 0;            // wait (ms), post (wparam), exit (code)
  int64_t lparam = 0;             // post
};

struct ParsedScript {
  std::vector<ScriptStep> steps;
  // "line N: reason" for each line that was not understood (and skipped).
  std::vector<std::string> errors;
};

ParsedScript ParseScript(std::string_view text);

}  // namespace standin
