#pragma once
// Allocation failure on demand, for tests that show code meets a failed
// allocation with an answer instead of a crash. Part of the freed-memory
// check's library, whose replaced allocation functions do the refusing.
//
//   for (std::size_t n = 0;; ++n) {
//     FailingAllocations failing(n);   // the n-th allocation from now fails
//     const auto answer = RunTheOperation();
//     if (!failing.refused()) break;   // the operation needed fewer than n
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

  // Whether any allocation was refused.
  [[nodiscard]] bool refused() const noexcept;
};

}  // namespace zolmen::test_support
