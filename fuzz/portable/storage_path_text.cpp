// Paths for the native fuzz build: native paths are already narrow text, so
// the result layout receives them as they are.
#include "path_text.h"

namespace zolmen::matrix_rust_platform {

std::string path_utf8(const std::filesystem::path& path) { return path.native(); }

}  // namespace zolmen::matrix_rust_platform
