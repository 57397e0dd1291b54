// The library that the "sqlite3.dll" variant with a dependency imports.
extern "C" __declspec(dllexport) int sqlite3_dependency_value() { return 0; }
