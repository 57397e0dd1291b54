// The two exports the host looks for in "sqlite3.dll", with the published
// names. Neither is ever called by the host; the bodies only make them real
// functions.
extern "C" {

__declspec(dllexport) int sqlite3_open_v2(const char* /*filename*/, void** database, int /*flags*/,
                                          const char* /*vfs*/) {
  if (database != nullptr) *database = nullptr;
  return 14;  // SQLITE_CANTOPEN: this library holds no database engine.
}

__declspec(dllexport) const char* sqlite3_libversion() { return "0.0.0-standin"; }
}
