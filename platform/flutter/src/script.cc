/*
 * Turns script text into a list of ScriptStep records plus one error line for each rejected line.
 * ParseScript splits the text into lines, skips blank and '#' lines, and passes each remaining
 * line to ParseLine. ParseLine reads the command word with NextWord and fills only the fields that
 * command uses; call arguments go through ParseValue. A rejected line never stops parsing, so a
 * script with errors still yields every good step.
 */
#include "script.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "value_text.h"

namespace standin {

namespace {

// Strips spaces and tabs from both ends, and a trailing carriage return too, so lines of a CRLF
// file lose their '\r' before any word is read.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Splits off the first space-separated word.
std::string_view NextWord(std::string_view& rest) {
  // Both ends are trimmed so that a run of blanks between words counts as one separator. The
  // remainder handed back starts at the next word, or is empty.
  rest = Trim(rest);
  size_t end = 0;
  while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t') ++end;
  const std::string_view word = rest.substr(0, end);
  rest = Trim(rest.substr(end));
  return word;
}

bool ParseUnsigned(std::string_view word, uint64_t* value) {
  // A leading sign is refused because strtoull would accept "-1" and wrap it to a huge value. Base
  // 0 takes decimal, 0x hex and leading-zero octal. The end check rejects trailing text, e.g.
  // "12ms".
  if (word.empty() || word.front() == '-' || word.front() == '+') return false;
  const std::string text(word);
  errno = 0;
  char* end = nullptr;
  *value = std::strtoull(text.c_str(), &end, 0);
  return errno == 0 && end == text.c_str() + text.size();
}

bool ParseSigned(std::string_view word, int64_t* value) {
  if (word.empty()) return false;
  const std::string text(word);
  errno = 0;
  char* end = nullptr;
  *value = std::strtoll(text.c_str(), &end, 0);
  return errno == 0 && end == text.c_str() + text.size();
}

// Blanks between digits are ignored, so "0a 0B" and "0a0b" both append bytes 0x0a 0x0b. A non-hex
// character or an odd number of digits fails. Bytes are appended to whatever the vector already
// holds.
bool ParseHex(std::string_view text, std::vector<uint8_t>* bytes) {
  std::string digits;
  for (const char c : text) {
    if (c == ' ' || c == '\t') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    digits += c;
  }
  if (digits.size() % 2 != 0) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes->push_back(static_cast<uint8_t>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
  }
  return true;
}

// Fills step from one command line; an empty result means success.
std::string ParseLine(std::string_view rest, ScriptStep& step) {
  const std::string_view command = NextWord(rest);
  if (command == "call") {
    step.kind = ScriptStep::Kind::call;
    step.channel = std::string(NextWord(rest));
    step.method = std::string(NextWord(rest));
    if (step.channel.empty() || step.method.empty()) return "call needs a channel and a method";
    // With no value text, the step keeps its default-constructed value, which is null.
    if (rest.empty()) return {};
    std::string error;
    auto value = ParseValue(rest, &error);
    if (!value) return "bad value: " + error;
    step.value = std::move(*value);
    return {};
  }
  if (command == "raw") {
    step.kind = ScriptStep::Kind::raw;
    step.channel = std::string(NextWord(rest));
    if (step.channel.empty() || !ParseHex(rest, &step.bytes)) return "raw needs a channel and hex bytes";
    return {};
  }
  if (command == "wait") {
    step.kind = ScriptStep::Kind::wait;
    // The upper bound keeps the delay within the positive int32 range, so the player's cast to
    // UINT for SetTimer loses nothing.
    if (!ParseUnsigned(NextWord(rest), &step.number) || !rest.empty() || step.number > 0x7fffffff) {
      return "wait needs milliseconds";
    }
    return {};
  }
  if (command == "screenshot") {
    step.kind = ScriptStep::Kind::screenshot;
    // The rest of the line, blanks included, is the file name, so paths with spaces need no
    // quoting.
    step.text = std::string(rest);
    if (step.text.empty()) return "screenshot needs a file name";
    return {};
  }
  if (command == "post") {
    step.kind = ScriptStep::Kind::post;
    step.text = std::string(NextWord(rest));
    if (step.text.empty()) return "post needs a message";
    // wparam and lparam are optional and read in that order. An lparam can only follow a wparam,
    // and only the lparam may be negative.
    if (!rest.empty() && !ParseUnsigned(NextWord(rest), &step.number)) return "bad wparam";
    if (!rest.empty() && !ParseSigned(NextWord(rest), &step.lparam)) return "bad lparam";
    if (!rest.empty()) return "unexpected text after lparam";
    return {};
  }
  if (command == "close") {
    step.kind = ScriptStep::Kind::close;
    return rest.empty() ? std::string() : "close takes nothing";
  }
  if (command == "exit") {
    step.kind = ScriptStep::Kind::exit;
    // Without a code, the step keeps number 0.
    if (!rest.empty() && (!ParseUnsigned(NextWord(rest), &step.number) || !rest.empty())) return "bad exit code";
    return {};
  }
  if (command == "echo") {
    step.kind = ScriptStep::Kind::echo;
    step.text = std::string(rest);
    return {};
  }
  return "unknown command \"" + std::string(command) + "\"";
}

}  // namespace

ParsedScript ParseScript(std::string_view text) {
  ParsedScript script;
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    // A last line without a newline ends the loop, and a trailing newline does not add an extra
    // empty line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    ScriptStep step;
    step.line = line_number;
    const std::string error = ParseLine(line, step);
    if (error.empty()) {
      script.steps.push_back(std::move(step));
    } else {
      script.errors.push_back("line " + std::to_string(line_number) + ": " + error);
    }
  }
  return script;
}

}  // namespace standin
