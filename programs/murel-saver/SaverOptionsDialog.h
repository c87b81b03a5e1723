#pragma once

namespace murel {

namespace Linux {
class GLibScheduler;
}

// Shows the options sheet as a small GTK dialog and returns the exit status once it is gone:
// 1, with a line on standard error, when no application opens the clock settings.
int runOptionsDialog(Linux::GLibScheduler& scheduler);

}  // namespace murel
