// The checks an .ico file must pass before the resource compiler sees it.
#pragma once

#include <string>

// Empty when `bytes` is an icon file windres can embed, else the reason.
std::string checkIcon(const std::string& bytes);
