#pragma once

namespace velmo {

// `velmo separate ...`: the command line's batch, without a window, a display or
// a session bus. Runs to the end and answers the process's exit code.
int runSeparateCommand(int argc, char** argv);

} // namespace velmo
