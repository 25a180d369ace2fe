// The files that quarlo-pack carries inside itself, embedded when it is
// built: the two launcher images, the default icon, the manifest and
// the launchers' notices.
#pragma once

#include <stddef.h>

#include <string>

std::string embeddedLauncherImage(bool console);
std::string embeddedDefaultIcon();
std::string embeddedManifest();
// What every launcher must have beside it: the notices of the parts of the
// launcher images, as their linker maps list them (scripts/notices.py).
std::string embeddedLauncherNotices();
