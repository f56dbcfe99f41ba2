// The command line's own questions: --help and --version are answered on standard output
// before any window or display is touched. Every other argument names a file to open.
#pragma once

#include <optional>

namespace app {

// When the arguments ask for help or for the version, prints the answer and gives the exit
// code to end the program with; otherwise gives nothing and leaves the arguments as they are.
std::optional<int> answerInformationRequests(int argc, char* argv[]);

} // namespace app
