#pragma once
// Redirects a test program's own imports of a system function, so that a
// test can watch or change what the code under test asks of the system
// while the shipped code stays untouched: it calls the function as always,
// and only this program's import table points elsewhere. Code linked into
// the program (the product's static libraries) is reached; a DLL the
// program loads keeps its own imports.
namespace zolmen::test_support {

// Points this program's imports of `function` from `module` at
// `replacement` and returns the real function (null when not imported).
void* RedirectImport(const wchar_t* module, const char* function, void* replacement) noexcept;

}  // namespace zolmen::test_support
