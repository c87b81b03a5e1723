#pragma once

#include "support/Logger.h"

#include <string>

namespace murel::MurelKit {

// The app bundle identifier: the log subsystem of every program, never a program's own id.
const std::string& subsystem();

// A logger of the kit's subsystem with the given category ("Library", "Stage", ...).
Logger logger(std::string category);

}  // namespace murel::MurelKit
