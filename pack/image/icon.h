// The checks an .ico file must pass before its images go into the launcher's
// .rsrc as they are.
#pragma once

#include <string>

// Empty when `bytes` is an icon file whose images the resources can carry,
// else the reason.
std::string checkIcon(const std::string& bytes);
