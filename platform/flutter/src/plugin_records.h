#pragma once
// The plug-ins that registered in this process, in order.
#include <string>
#include <vector>

namespace standin {

std::vector<std::string> RegisteredPlugins();

}  // namespace standin
