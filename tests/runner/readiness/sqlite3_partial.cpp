// The "sqlite3.dll" variants of the install tests: one without each of the
// two exports the host looks for (OMIT_OPEN_V2, OMIT_LIBVERSION), and one
// with both that needs a library of its own (NEEDS_DEPENDENCY), so that
// where the loader looks for that library can be seen.
#ifdef NEEDS_DEPENDENCY
extern "C" __declspec(dllimport) int sqlite3_dependency_value();
#endif

extern "C" {
#ifndef OMIT_OPEN_V2
__declspec(dllexport) int sqlite3_open_v2(const char*, void**, int, const char*) { return 14; }
#endif
#ifndef OMIT_LIBVERSION
__declspec(dllexport) const char* sqlite3_libversion() { return "0.0.0-partial"; }
#endif
__declspec(dllexport) int sqlite3_close(void*) {
#ifdef NEEDS_DEPENDENCY
  return sqlite3_dependency_value();
#else
  return 0;
#endif
}
}
