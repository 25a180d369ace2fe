// One option of the command line or a key of the project file, checked and
// set in the options.
#pragma once

#include <string>

#include "../settings/option_table.h"
#include "../settings/options.h"

// Sets one option from `value` ("" for a flag). `where` leads every message
// ("--level", "quarlo.toml:4: level").
void applyOption(Options& options, const OptionInfo& option, const std::string& value, Origin origin,
                 const std::string& where);
