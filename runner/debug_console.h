#pragma once
// A console for a process started by a debugger without one, so the
// standard streams of the host and the engine are visible.
namespace zolmen {

// Allocates a console and points stdout and stderr (C, C++ and the engine's)
// at it. Does nothing more when no console can be allocated.
void AttachDebugConsole() noexcept;

}  // namespace zolmen
