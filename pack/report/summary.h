// The summary a pack prints when it is done (not with --quiet).
#pragma once

#include <stddef.h>

#include <string>

#include "../settings/options.h"
#include "../settings/settings.h"
#include "../stream/writer.h"
#include "../tree/walk.h"

// `collection` is the folder packed, or null for a prepared block of `names`
// entries; `subsystem` says how the launcher's was chosen and `report` where
// its looks came from. The SHA-256 is that of the output as it is on the disk.
void printSummary(const Collection* collection, const CompressResult& result, const Options& options, size_t names,
                  const std::string& subsystem, const SettingsReport& report);
