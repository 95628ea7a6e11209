#pragma once

#include <string>
#include <vector>

namespace velmora::bench {

// Starts `command` on the X display in $DISPLAY and returns the seconds from
// its start to the mapping of its top-level window titled `title`, as the X
// server reports it (no polling). The program is then ended with SIGTERM.
// Throws std::runtime_error when the display cannot be opened, the program
// ends first or no such window is mapped within `timeoutSeconds`. Needs a
// display without a window manager, where top-level windows are the root's
// children. Main thread.
double secondsUntilWindowShown(const std::vector<std::string>& command, const std::string& title,
                               double timeoutSeconds);

}
