// The process entry of a launcher. With -municode the C runtime's start-up
// calls wmain; its library default calls wWinMain, for console and GUI links alike.
#include "../../launcher/main.h"
#include "../win32.h"

// Read by the C runtime's start-up: zero keeps every argument as written,
// so "*.txt" reaches the application unexpanded.
extern "C" {
int _dowildcard = 0;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  return (int)launcherMain();
}
