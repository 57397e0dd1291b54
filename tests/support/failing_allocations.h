#pragma once
// Allocation failure on demand, for tests that show code meets a failed
// allocation with an answer instead of a crash. Part of the freed-memory
// check's library, whose replaced allocation functions do the refusing.
//
//   for (std::size_t n = 0; !succeeded; ++n) {
//     FailingAllocations failing(n);   // allocation n + 1 from now on fails
//     succeeded = RunTheOperation();   // must answer, not crash
//   }
#include <cstddef>

namespace zolmen::test_support {

class FailingAllocations {
 public:
  // While this lives, operator new on this thread succeeds `allowed` times
  // and then throws std::bad_alloc every time (the nothrow forms give null).
  explicit FailingAllocations(std::size_t allowed) noexcept;
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace zolmen::test_support
