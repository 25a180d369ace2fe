// The files that quarlo-pack carries inside itself, embedded when it is
// built: the two launcher images, the default icon and the manifest.
#pragma once

#include <stddef.h>

#include <string>

std::string embeddedLauncherImage(bool console);
std::string embeddedDefaultIcon();
std::string embeddedManifest();
