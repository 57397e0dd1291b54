#pragma once
// The process's own arguments, as the Flutter application receives them.
#include <string>
#include <vector>

namespace zolmen {

// The arguments after the program path, in order, as UTF-8. An argument that
// is not valid UTF-16 becomes an empty string in its place, so positions are
// kept.
[[nodiscard]] std::vector<std::string> ReadUtf8CommandLine();

}  // namespace zolmen
