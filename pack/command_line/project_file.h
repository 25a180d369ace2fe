// The project file of --config: a TOML file whose keys are the long option
// names, read before the command line so that the command line overrides it.
#pragma once

#include <string>

struct Options;

// Applies every key of `path`; an unreadable file, a TOML error, an unknown
// key, a wrong type or a bad value fails the run with the file, line and key.
// Relative paths are taken from the file's folder.
void readProjectFile(const std::string& path, Options& options);
