// A fatal line that nobody would read: a GUI launcher started from the shell
// has no standard handles, and its user would see nothing happen.
#pragma once

#include "../platform/win32.h"

// Shows the line in a message box, titled with the product's name and with
// its icon, when the launcher was built with the error dialog, the stream the
// line went to (STD_OUTPUT_HANDLE or STD_ERROR_HANDLE) reaches nobody, and the
// desktop is one a user sees. The box closes by itself after two minutes, so
// it never holds a start for ever. Returns once the box is gone, or at once.
void showUnreadLine(DWORD stream, const WCHAR* line);
