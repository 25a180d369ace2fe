// A GUI-subsystem program that ends at once: the child of the start-up
// benchmark's GUI launcher, so that no console is made for it.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
