#include "error_box.h"

#include "../resources/constants.h"
#include "held_locks.h"

static const UINT boxLifetimeMilliseconds = 2 * 60 * 1000;
static const WORD productIconGroup = 1;  // the icon group the packer writes

// No handle, or one whose type the system does not know: the line went nowhere.
static bool reachesNobody(DWORD stream) {
  HANDLE handle = GetStdHandle(stream);
  if (handle == NULL || handle == INVALID_HANDLE_VALUE) return true;
  return GetFileType(handle) == FILE_TYPE_UNKNOWN;
}

// A service or a scheduled task runs on a window station that no user sees,
// where a box would only wait for nobody.
static bool onVisibleDesktop() {
  HWINSTA station = GetProcessWindowStation();
  if (station == NULL) return false;
  USEROBJECTFLAGS flags = {};
  DWORD needed = 0;
  if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) return false;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

static BOOL CALLBACK closeWindow(HWND window, LPARAM) {
  PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

// A thread timer: the box's own modal loop on this thread dispatches it, and
// the box takes WM_CLOSE as its OK button.
static void CALLBACK closeBox(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(GetCurrentThreadId(), closeWindow, 0);
}

void showUnreadLine(DWORD stream, const WCHAR* line) {
  if ((launcherOptions & QUARLO_OPTION_ERROR_DIALOG) == 0) return;
  if (!reachesNobody(stream) || !onVisibleDesktop()) return;
  releaseHeldLocks();  // a start that waits for this one's lock must not wait for its user
  // Without the timer the box could hold the start for ever: then no box.
  UINT_PTR timer = SetTimer(NULL, 0, boxLifetimeMilliseconds, closeBox);
  if (timer == 0) return;
  MSGBOXPARAMSW box = {};
  box.cbSize = sizeof box;
  box.hInstance = GetModuleHandleW(NULL);
  box.lpszText = line;
  box.lpszCaption = productName[0] != 0 ? productName : W("Quarlo");
  box.dwStyle = MB_OK | MB_USERICON | MB_SETFOREGROUND;
  box.lpszIcon = MAKEINTRESOURCEW(productIconGroup);
  MessageBoxIndirectW(&box);
  KillTimer(NULL, timer);
}
