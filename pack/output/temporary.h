// The outputs of a pack go to a temporary file next to each, renamed into
// place only when complete (output/fail.h removes them on every other exit).
#pragma once

#include <string>

// Creates the temporary twin of `output` in the output's own folder, so that
// the final rename cannot cross file systems, and registers it for removal.
std::string reserveTemporaryOutput(const std::string& output);

// Renames a finished temporary into place, after it reached the disk. The
// finished file is then registered for removal (output/fail.h), since a later
// failure of the run takes it too; the caller forgets it once the run succeeded.
void commitOutput(const std::string& temporary, const std::string& output, bool executable);
