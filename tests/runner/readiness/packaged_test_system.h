#pragma once
// The install-system table of a packaged, non-elevated process whose files
// have only their default data stream: what a real installation shows, and
// what this platform cannot (it has no package identity, reports every
// token as elevated and cannot enumerate streams). Test programs only.
#include <windows.h>

#include <string>

#include "install_system.h"

namespace zolmen::readiness::test {

// What the stream listing of every file answers: the default stream alone,
// as a plain file shows, or one of the listings a check must refuse.
enum class StreamListing {
  default_only,
  named_second_stream,  // "::$DATA", then ":extra:$DATA"
  other_first_stream,   // ":extra:$DATA" first
  failing_next_step,    // "::$DATA", then a failure other than the end of the list
};

struct PackagedProcess {
  bool elevated = false;
  StreamListing streams = StreamListing::default_only;
  // The names the package functions answer; null: the test package's.
  const char* package_full_name = nullptr;
  const char* application_user_model_id = nullptr;
  // The package family name and the package id's name, publisher and packed
  // version; null (0): the test package's.
  const char* package_family_name = nullptr;
  const char* package_name = nullptr;
  const char* package_publisher = nullptr;
  unsigned long long package_version = 0;
  // Called with each path whose streams are enumerated, before the answer.
  void (*on_stream_probe)(const wchar_t* path) = nullptr;
};

// The table; `process` is read at every call and must outlive its use.
[[nodiscard]] const InstallSystem& PackagedTestSystem(const PackagedProcess* process);

}  // namespace zolmen::readiness::test
