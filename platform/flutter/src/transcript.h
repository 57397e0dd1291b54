#pragma once
// The readable record of what the scripted application did: one line per
// event, written straight to the file (or standard output) so that nothing
// is lost when the process ends abruptly.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace standin {

class Transcript {
 public:
  // ZOLMEN_STANDIN_TRANSCRIPT names the file (replaced); otherwise the
  // process's standard output.
  static std::unique_ptr<Transcript> Open();
  ~Transcript();
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  void WriteLine(const std::string& line);

  // A message the host sent to the application side.
  void WriteOutgoing(const char* channel, const uint8_t* message, size_t message_size);

 private:
  Transcript(HANDLE handle, bool owned) : handle_(handle), owned_(owned) {}
  HANDLE handle_;
  bool owned_;
};

}  // namespace standin
