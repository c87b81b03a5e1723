#pragma once

#include <string>

namespace murel::ErrorWords {

// What an errno value means, in the lower case of the lines a user reads: "no space left on
// the device", "permission denied".
std::string of(int error);

}  // namespace murel::ErrorWords
