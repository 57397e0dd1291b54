/*
 * Checks that gtest, standard threads and Win32 calls build and run together.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <thread>
#include <mutex>
TEST(Smoke, Runs) { std::timed_mutex m; EXPECT_TRUE(m.try_lock()); m.unlock(); std::thread t([]{}); t.join(); EXPECT_NE(GetCurrentProcessId(), 0u); }
