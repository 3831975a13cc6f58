// The program's command-line arguments as UTF-8, whatever the system's code
// page: on Windows, main's narrow argv has already lost what the code page
// cannot hold, so the arguments are taken from the wide command line instead.
#pragma once

#include <string>
#include <vector>

// argv[0] to argv[argc - 1] of main.
std::vector<std::string> CommandLineArguments(int argc, char** argv);
