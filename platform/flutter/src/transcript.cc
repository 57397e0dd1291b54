/*
 * Writes transcript lines either to a file named by an environment variable or to standard output.
 * Open chooses the destination once. Each WriteLine appends a newline and issues a single
 * unbuffered WriteFile. WriteOutgoing turns a message into a line by trying to decode it as a
 * standard-codec method call.
 */
#include "transcript.h"

#include <flutter/standard_method_codec.h>

#include "text.h"
#include "value_text.h"

namespace standin {

std::unique_ptr<Transcript> Transcript::Open() {
  const std::wstring path = EnvironmentValue(L"ZOLMEN_STANDIN_TRANSCRIPT");
  if (!path.empty()) {
    // CREATE_ALWAYS replaces an existing file. If the file cannot be opened, the transcript falls
    // back to standard output without reporting it.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return std::unique_ptr<Transcript>(new Transcript(file, true));
  }
  // The handle, not the C runtime's stdout: it follows the process's
  // current standard output whatever the host did to its own streams.
  return std::unique_ptr<Transcript>(new Transcript(nullptr, false));
}

Transcript::~Transcript() {
  if (owned_ && handle_ != nullptr) CloseHandle(handle_);
}

void Transcript::WriteLine(const std::string& line) {
  // For standard output, the handle is fetched on every write rather than stored. A missing handle
  // makes the write a no-op.
  HANDLE handle = owned_ ? handle_ : GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void Transcript::WriteOutgoing(const char* channel, const uint8_t* message, size_t message_size) {
  const auto call = flutter::StandardMethodCodec::GetInstance().DecodeMethodCall(message, message_size);
  // A message that does not decode as a method call is recorded by size only, e.g. "to-app
  // <channel> 12 bytes".
  if (call) {
    WriteLine(std::string("to-app ") + channel + " " + call->method_name() + " " +
              FormatValue(call->arguments() ? *call->arguments() : flutter::EncodableValue()));
  } else {
    WriteLine(std::string("to-app ") + channel + " " + std::to_string(message_size) + " bytes");
  }
}

}  // namespace standin
