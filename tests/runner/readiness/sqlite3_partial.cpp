// A "sqlite3.dll" that lacks one of the two exports the host looks for:
// built once without each (OMIT_OPEN_V2 or OMIT_LIBVERSION).
extern "C" {
#ifndef OMIT_OPEN_V2
__declspec(dllexport) int sqlite3_open_v2(const char*, void**, int, const char*) { return 14; }
#endif
#ifndef OMIT_LIBVERSION
__declspec(dllexport) const char* sqlite3_libversion() { return "0.0.0-partial"; }
#endif
__declspec(dllexport) int sqlite3_close(void*) { return 0; }
}
