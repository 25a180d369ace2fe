// The command line of quarlo-pack, and the project file that can stand in for it.
#pragma once

#include "../settings/options.h"

// Parses and checks the command line (and the project file it names); fails
// the run with a message on misuse.
Options parseOptions(int argc, char** argv);
