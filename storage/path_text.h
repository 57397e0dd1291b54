#pragma once
// A directory path as the UTF-8 text a caller receives. Declared without
// system headers so the result layout that uses it compiles anywhere.
#include <filesystem>
#include <string>

namespace zolmen::matrix_rust_platform {

// Fails with integrity when the path does not convert (an unpaired
// surrogate); never substitutes replacement characters.
[[nodiscard]] std::string path_utf8(const std::filesystem::path& path);

}  // namespace zolmen::matrix_rust_platform
