#pragma once

#include <string>

namespace murel::ErrorWords {

// What an errno value means, in the lower case of the lines a user reads: "no space left on
// the device", "permission denied".
std::string of(int error);

// What a path that is no regular file is, from its stat mode: "a named pipe", "a folder",
// "a socket", "a device", or "a special file".
std::string fileKind(unsigned mode);

}  // namespace murel::ErrorWords
