#include "unpack_window.h"

#include "../resources/constants.h"
#include "../core/text.h"

static const WCHAR windowClassName[] = W("QuarloUnpackWindow");
// Sizes at 96 DPI, the system's 100 %; the window scales them to its own DPI.
static const int windowWidth = 420, windowHeight = 110, margin = 16, barHeight = 18, iconSize = 32;
static const int baseDpi = 96;
// WM_DPICHANGED, which the headers for the oldest system the launcher runs on lack.
static const UINT dpiChangedMessage = 0x02E0;
static const DWORD repaintMilliseconds = 250;  // four times a second: each repaint is work for the Wine server too
static const WORD productIconGroup = 1;

volatile uint64_t streamBytesRead;
volatile uint64_t checkedBytesAhead;
static ULONGLONG workingSince;  // the tick of the first check or write, 0 before it
static HANDLE windowThread;
static bool windowTried;        // one try only: a refused thread would be refused again at every step
static HANDLE unpackingDone;    // set once the program's process exists
static WCHAR windowTitle[1100];
static int paintedPermille = -1;
static HICON productIcon;
static int windowDpi = baseDpi;
static HFONT textFont;  // the system's message font at the window's DPI, NULL: the DC's own

static int scaled(int size) { return (size * windowDpi + baseDpi / 2) / baseDpi; }

typedef UINT(WINAPI* DpiForWindow)(HWND);

// GetDpiForWindow came with Windows 10 (1607); before it, and where it has no
// answer, every window of a DPI-aware program has the system's DPI.
static int dpiOf(HWND window) {
  HMODULE user = GetModuleHandleW(W("user32.dll"));
  FARPROC found = user != NULL ? GetProcAddress(user, "GetDpiForWindow") : NULL;
  if (found != NULL && window != NULL) {
    UINT dpi = reinterpret_cast<DpiForWindow>(reinterpret_cast<void (*)()>(found))(window);
    if (dpi != 0) return (int)dpi;
  }
  HDC screen = GetDC(NULL);
  int dpi = screen != NULL ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != NULL) ReleaseDC(NULL, screen);
  return dpi > 0 ? dpi : baseDpi;
}

// The system's message font is given at the system's DPI; the window's may differ.
static void makeFont() {
  if (textFont != NULL) DeleteObject(textFont);
  textFont = NULL;
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return;
  int systemDpi = dpiOf(NULL);
  metrics.lfMessageFont.lfHeight = (metrics.lfMessageFont.lfHeight * windowDpi) / systemDpi;
  textFont = CreateFontIndirectW(&metrics.lfMessageFont);
}

// The icon's image of the window's size, not one stretched from 32 pixels.
static void loadIcon(HINSTANCE module) {
  int size = scaled(iconSize);
  productIcon = (HICON)LoadImageW(module, MAKEINTRESOURCEW(productIconGroup), IMAGE_ICON, size, size, 0);
}

// Sizes, font and icon for the window's DPI, centred on the screen, or in
// the place the system suggests for a new DPI.
static void fitToDpi(HWND window, int dpi, const RECT* suggested) {
  windowDpi = dpi;
  makeFont();
  if (productIcon != NULL) DestroyIcon(productIcon);
  loadIcon(GetModuleHandleW(NULL));
  int width = scaled(windowWidth), height = scaled(windowHeight);
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  if (suggested != NULL) {
    x = suggested->left;
    y = suggested->top;
  }
  SetWindowPos(window, NULL, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(window, NULL, TRUE);
}

static int permilleDone() {
  if (streamLength == 0) return 0;
  uint64_t done = streamBytesRead + checkedBytesAhead;
  return done >= streamLength ? 1000 : (int)(done * 1000 / streamLength);
}

static LRESULT CALLBACK unpackWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) return 0;  // it goes when the program has started
  if (message == dpiChangedMessage) {
    // Moved to a screen of another DPI (per-monitor awareness).
    fitToDpi(window, LOWORD(wParam), (const RECT*)lParam);
    return 0;
  }
  if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  int edge = scaled(margin), icon = scaled(iconSize);
  if (productIcon != NULL) DrawIconEx(dc, edge, edge, productIcon, icon, icon, 0, NULL, DI_NORMAL);
  RECT text = {edge + icon + edge, edge, client.right - edge, edge + icon};
  HGDIOBJ oldFont = textFont != NULL ? SelectObject(dc, textFont) : NULL;
  DrawTextW(dc, windowTitle, -1, &text, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  if (oldFont != NULL) SelectObject(dc, oldFont);
  RECT bar = {edge, client.bottom - edge - scaled(barHeight), client.right - edge, client.bottom - edge};
  FrameRect(dc, &bar, GetSysColorBrush(COLOR_BTNSHADOW));
  int permille = permilleDone();
  RECT filled = {bar.left + 1, bar.top + 1, bar.left + 1 + (LONG)((bar.right - bar.left - 2) * permille / 1000),
                 bar.bottom - 1};
  if (filled.right > filled.left) FillRect(dc, &filled, GetSysColorBrush(COLOR_HIGHLIGHT));
  paintedPermille = permille;
  EndPaint(window, &paint);
  return 0;
}

static HWND createUnpackWindow() {
  HINSTANCE module = GetModuleHandleW(NULL);
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = unpackWindowProcedure;
  windowClass.hInstance = module;
  windowClass.hIcon = LoadIconW(module, MAKEINTRESOURCEW(productIconGroup));
  windowClass.lpszClassName = windowClassName;
  if (RegisterClassW(&windowClass) == 0) return NULL;
  // "Preparing <product>…"; the product's name fits, it holds at most 1023 units.
  copyText(windowTitle, sizeof windowTitle / sizeof windowTitle[0], W("Preparing "));
  appendText(windowTitle, sizeof windowTitle / sizeof windowTitle[0], productName);
  appendUnit(windowTitle, sizeof windowTitle / sizeof windowTitle[0], (WCHAR)0x2026);
  // A bordered panel that says what it is in its client area: no caption to
  // close it by, and a title for the taskbar. Its DPI is known once it exists.
  HWND window = CreateWindowExW(0, windowClassName, windowTitle, WS_POPUP | WS_BORDER, 0, 0, windowWidth,
                                windowHeight, NULL, NULL, module, NULL);
  if (window != NULL) fitToDpi(window, dpiOf(window), NULL);
  return window;
}

// The window's thread: shows it, repaints the bar as the stream goes on, and
// ends when the program has started.
static DWORD WINAPI runUnpackWindow(LPVOID) {
  HWND window = createUnpackWindow();
  if (window == NULL) return 0;
  ShowWindow(window, SW_SHOWNOACTIVATE);  // the focus stays where the user has it
  ULONGLONG nextRepaint = GetTickCount64() + repaintMilliseconds;
  for (;;) {
    ULONGLONG now = GetTickCount64();
    DWORD wait = now >= nextRepaint ? 0 : (DWORD)(nextRepaint - now);
    DWORD woken = MsgWaitForMultipleObjects(1, &unpackingDone, FALSE, wait, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) break;
    MSG message;
    while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // The bar is marked for repainting by the clock, not at each change: a
    // pending paint ends the wait at once, so marking every change would
    // repaint as often as the stream moves, a thousand times a second.
    now = GetTickCount64();
    if (now < nextRepaint) continue;
    nextRepaint = now + repaintMilliseconds;
    if (permilleDone() != paintedPermille) InvalidateRect(window, NULL, FALSE);
  }
  DestroyWindow(window);
  return 0;
}

void noteUnpackStep() {
  if ((launcherOptions & QUARLO_OPTION_UNPACK_WINDOW) == 0 || windowTried) return;
  ULONGLONG now = GetTickCount64();
  if (workingSince == 0) {
    workingSince = now != 0 ? now : 1;
    return;
  }
  if (now - workingSince < unpackWindowDelayMilliseconds) return;
  // A window that cannot be had is no reason to stop: unpacking goes on without it.
  windowTried = true;
  unpackingDone = CreateEventW(NULL, TRUE, FALSE, NULL);
  if (unpackingDone == NULL) return;
  windowThread = CreateThread(NULL, 0, runUnpackWindow, NULL, 0, NULL);
  if (windowThread == NULL) {
    CloseHandle(unpackingDone);
    unpackingDone = NULL;
  }
}

void closeUnpackWindow(DWORD programProcessId) {
  if (windowThread == NULL) return;
  // The window may hold the foreground; the program may take it over.
  AllowSetForegroundWindow(programProcessId);
  // Not waited for: taking a window down can cost Wine a good part of a
  // second, and nothing after this needs the thread gone. The process's end
  // ends it and closes its handles.
  SetEvent(unpackingDone);
}
