#pragma once
// The freed-memory check: lets a test say "no block released while this runs
// may still hold these bytes".
//
// A test program that links `zolmen_freed_memory_check` has every global
// operator new and delete form replaced, and its own import of LocalFree
// redirected, so that while a watch is alive each block is scanned for the
// watch's markers just before it goes back. The shipped code is untouched: it
// calls the real LocalFree, and the redirection lives only in the test
// program's import table. Without a watch a release costs one atomic load.
//
//   FreedMemoryWatch watch;
//   watch.WatchText(kMarker);       // planted in the secret under test
//   ... run the code that holds and releases the secret ...
//   // leaving the scope fails the test for every release that still held
//   // the marker, naming the block size and the releasing call site.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zolmen::test_support {

class FreedMemoryWatch {
 public:
  // At most one watch at a time; it checks releases from every thread.
  FreedMemoryWatch();
  // Fails the current test once for each finding not taken.
  ~FreedMemoryWatch();
  FreedMemoryWatch(const FreedMemoryWatch&) = delete;
  FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;

  // Bytes only the secret holds (8 to 64 of them). Safe to call from a
  // replaced system function while a release is being checked elsewhere.
  void WatchBytes(const void* data, std::size_t size) noexcept;
  // ASCII text, looked for both as it is and as UTF-16 (system text).
  void WatchText(std::string_view text) noexcept;

  // The findings so far, described, and forgotten (for tests of the check).
  [[nodiscard]] std::vector<std::string> TakeFindings();

  // How many blocks were scanned since the watch began.
  [[nodiscard]] std::size_t ScannedBlocks() const noexcept;
};

}  // namespace zolmen::test_support
