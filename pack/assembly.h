// constants.S: the build constants of one launcher for GNU as (x86-64 PE/COFF).
#pragma once

#include <stdint.h>

#include <string>

#include "launcher_settings.h"

// The attached data comes from "attached.bin" in the assembler's folder.
std::string constantsAssembly(const LauncherSettings& settings, uint64_t attachedLength);
