// Threads, events, the tick clock and the few window calls of the unpack
// window. Threads are real; a window is a record (its class, title, style,
// whether it was shown and destroyed) with a client area that paints into
// nothing; WM_PAINT reaches its procedure once after it is shown and once
// after each InvalidateRect, and a pending paint ends MsgWaitForMultipleObjects
// at once, as it does on Windows.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "internal.h"

namespace native {

// Keeps threads, events and windows in tables keyed by handle, with one lock and one condition
// variable behind the waits. Setting an event, ending a thread, showing or invalidating a window
// and changing its DPI alter that state and wake the waiters, which then check their own condition
// again. A window's messages are not queued: flags are turned into messages when PeekMessageW
// asks, and DispatchMessageW calls the window procedure with the lock released. Tests set the
// clock, delays, DPI and thread failure beforehand and read copies of the window records
// afterwards. The reset joins the threads before it empties the tables they may still use.
struct Event {
  bool manualReset;
  bool signaled;
};

// Lives on the heap and is known by pointer, because the running thread writes to it even after
// its handle was closed. Only resetWindows deletes it, after the join.
struct Worker {
  std::thread thread;
  bool ended = false;
};

// Holds the live state of a window until DestroyWindow moves its record to the list of destroyed
// ones. The pending paint is a flag and not a count, so several invalidations before the next
// PeekMessageW give a single WM_PAINT.
struct Window {
  WindowRecord record;
  WNDPROC procedure;
  bool paintPending;
};

// This lock and the tables below are allocated and never freed, so a thread that still runs while
// the process exits does not meet destroyed objects. The lock is not recursive: a function that
// takes it must not be called with it held.
static std::mutex& windowLock = *new std::mutex;
// Code that makes a wait condition true has to notify here, or a waiter without a timeout sleeps
// on. It notifies all, since the waiters wait for different objects.
static std::condition_variable& changed = *new std::condition_variable;
static std::map<HandleObject*, Event>& events = *new std::map<HandleObject*, Event>;
static std::map<HandleObject*, Worker*>& workers = *new std::map<HandleObject*, Worker*>;
static std::map<std::u16string, WNDPROC>& classes = *new std::map<std::u16string, WNDPROC>;
// Ordered by handle, and handles only grow, so a walk visits the windows in the order of their
// creation.
static std::map<HWND, Window>& windows = *new std::map<HWND, Window>;
// Only destroyed windows; the records of live ones are still in the table above.
static std::vector<WindowRecord>& windowRecord = *new std::vector<WindowRecord>;
static std::vector<DWORD>& foregroundRecord = *new std::vector<DWORD>;
static std::vector<Worker*>& closedWorkers = *new std::vector<Worker*>;  // closed, not yet joined
// Raised before use, so the first handle is 0x9010. The reset leaves it alone, which keeps a
// handle from before the reset from matching a later window.
static uintptr_t nextWindow = 0x9000;
static bool tickFixed;
static ULONGLONG tickValue;
static ULONGLONG tickPerWrite;
static ULONGLONG tickPerRead;
static std::chrono::microseconds paintDuration, writeDuration;
static DWORD createThreadError;
static int threadCalls;
// A window DPI of 0 stands for a system without GetDpiForWindow.
static int screenDpi = 96, ownWindowDpi = 96;
static int pendingDpi;  // a WM_DPICHANGED not yet delivered, 0 for none
// Static because WM_DPICHANGED hands out its address, which must stay valid until the window
// procedure has read it.
static RECT suggestedPlace;
static HWND paintingWindow;
static HGDIOBJ selectedFont;
static const HGDIOBJ dcFont = (HGDIOBJ)0xF0;  // the DC's own font
static std::map<HGDIOBJ, LONG>& fonts = *new std::map<HGDIOBJ, LONG>;
static uintptr_t nextFont = 0xF000;

void setDpi(int screen, int window) {
  std::lock_guard<std::mutex> hold(windowLock);
  screenDpi = screen;
  ownWindowDpi = window;
}

// Only the window's DPI changes, the screen's stays. The notification ends a running message wait,
// so that the caller gets to fetch the WM_DPICHANGED.
void changeWindowDpi(int dpi, RECT suggested) {
  std::lock_guard<std::mutex> hold(windowLock);
  ownWindowDpi = dpi;
  pendingDpi = dpi;
  suggestedPlace = suggested;
  changed.notify_all();
}

// Stays in force for each later CreateThread until it is set to 0 or the reset runs.
void failCreateThread(DWORD error) { createThreadError = error; }
int createThreadCalls() {
  std::lock_guard<std::mutex> hold(windowLock);
  return threadCalls;
}

void setTickCount(ULONGLONG milliseconds) {
  tickFixed = true;
  tickValue = milliseconds;
}
// Moves only the fixed clock: with a tick count of 1000 and 50 per write, three writes bring it to
// 1150. While the real clock is in use, the sum has no visible effect.
void advanceTickOnWrite(ULONGLONG milliseconds) { tickPerWrite = milliseconds; }
void advanceTickOnRead(ULONGLONG milliseconds) { tickPerRead = milliseconds; }
void setRealDurations(unsigned paintMicroseconds, unsigned writeMicroseconds) {
  paintDuration = std::chrono::microseconds(paintMicroseconds);
  writeDuration = std::chrono::microseconds(writeMicroseconds);
}
void noteWriteForClock() {
  {
    std::lock_guard<std::mutex> hold(windowLock);
    tickValue += tickPerWrite;
  }
  // Sleeps after the lock is released, so that other threads can wait, paint and read the clock
  // during a slow write.
  if (writeDuration.count() != 0) std::this_thread::sleep_for(writeDuration);
}

void noteReadForClock() {
  std::lock_guard<std::mutex> hold(windowLock);
  tickValue += tickPerRead;
}

// Destroyed windows come first, in the order of their destruction, then the live ones, so an index
// does not tell when a window was created.
std::vector<WindowRecord> windowsCreated() {
  std::lock_guard<std::mutex> hold(windowLock);
  std::vector<WindowRecord> all = windowRecord;
  for (const auto& [handle, window] : windows) all.push_back(window.record);
  return all;
}

int destroyedWindowCount() {
  std::lock_guard<std::mutex> hold(windowLock);
  return (int)windowRecord.size();
}

std::vector<DWORD> foregroundAllowed() {
  std::lock_guard<std::mutex> hold(windowLock);
  return foregroundRecord;
}

void clearWindowRecords() {
  std::lock_guard<std::mutex> hold(windowLock);
  windowRecord.clear();
  foregroundRecord.clear();
}

// Waits for the threads but keeps their entries, so their handles can still be waited on. A joined
// thread is no longer joinable, which keeps the later reset from joining it twice.
void joinThreads() {
  std::vector<Worker*> running;
  {
    // The lock covers only the copying of the list. An ending thread needs it to mark itself
    // ended, so joining with the lock held would never finish.
    std::lock_guard<std::mutex> hold(windowLock);
    for (auto& [handle, worker] : workers) running.push_back(worker);
    running.insert(running.end(), closedWorkers.begin(), closedWorkers.end());
  }
  for (Worker* worker : running) {
    if (worker->thread.joinable()) worker->thread.join();
  }
}

void resetWindows() {
  std::vector<Worker*> running;
  {
    std::lock_guard<std::mutex> hold(windowLock);
    for (auto& [handle, worker] : workers) running.push_back(worker);
    running.insert(running.end(), closedWorkers.begin(), closedWorkers.end());
    // The entries are taken out under the same lock that copied them, so each worker has one
    // owner, the local list, when it is deleted below.
    workers.clear();
    closedWorkers.clear();
  }
  for (Worker* worker : running) {
    if (worker->thread.joinable()) worker->thread.join();
    delete worker;
  }
  // From here on the threads are done. The events had to survive until now, because a thread may
  // have been setting or awaiting one.
  std::lock_guard<std::mutex> hold(windowLock);
  events.clear();
  classes.clear();
  windows.clear();
  tickFixed = false;
  tickValue = 0;
  tickPerWrite = 0;
  tickPerRead = 0;
  paintDuration = writeDuration = std::chrono::microseconds(0);
  createThreadError = 0;
  threadCalls = 0;
  screenDpi = ownWindowDpi = 96;
  pendingDpi = 0;
  paintingWindow = NULL;
  selectedFont = dcFont;
  fonts.clear();
}

bool isWaitable(HANDLE object) {
  std::lock_guard<std::mutex> hold(windowLock);
  return events.count((HandleObject*)object) != 0 || workers.count((HandleObject*)object) != 0;
}

// The caller holds windowLock. A thread counts as signaled from its end on, and a handle in
// neither table never does.
static bool isSignaled(HandleObject* object) {
  auto event = events.find(object);
  if (event != events.end()) return event->second.signaled;
  auto worker = workers.find(object);
  return worker != workers.end() && worker->second->ended;
}

// The caller holds windowLock.
static bool paintPending() {
  if (pendingDpi != 0) return true;  // a WM_DPICHANGED waits too
  for (const auto& [handle, window] : windows) {
    if (window.paintPending) return true;
  }
  return false;
}

// With wakeOnPaint (a message wait), a pending paint ends the wait too: then
// WAIT_OBJECT_0 + 1.
static DWORD waitFor(HANDLE object, DWORD milliseconds, bool wakeOnPaint) {
  // A unique_lock, because the condition variable has to release it while sleeping and take it
  // back before it checks again.
  std::unique_lock<std::mutex> hold(windowLock);
  HandleObject* key = (HandleObject*)object;
  // The condition looks at stored state, so a signal given before the wait is not lost, and a
  // wakeup for another object just leads back to sleep.
  auto ready = [key, wakeOnPaint] { return isSignaled(key) || (wakeOnPaint && paintPending()); };
  // INFINITE needs its own branch: taken as a number it would be a timeout of about 49.7 days.
  if (milliseconds == INFINITE) changed.wait(hold, ready);
  else if (!changed.wait_for(hold, std::chrono::milliseconds(milliseconds), ready)) return WAIT_TIMEOUT;
  // The object goes first: when it is signaled and a paint is pending as well, the result is
  // WAIT_OBJECT_0.
  if (!isSignaled(key)) return WAIT_OBJECT_0 + 1;
  auto event = events.find(key);
  // An auto-reset event is used up under the same lock hold that saw it, so one SetEvent lets only
  // one waiter through. Manual-reset events and ended threads stay signaled.
  if (event != events.end() && !event->second.manualReset) event->second.signaled = false;
  return WAIT_OBJECT_0;
}

DWORD waitForWaitable(HANDLE object, DWORD milliseconds) { return waitFor(object, milliseconds, false); }

// Closing the handle of a thread does not stop it, so its worker moves to closedWorkers instead of
// being deleted.
void forgetWaitable(HANDLE object) {
  std::lock_guard<std::mutex> hold(windowLock);
  events.erase((HandleObject*)object);
  auto worker = workers.find((HandleObject*)object);
  if (worker == workers.end()) return;
  closedWorkers.push_back(worker->second);  // the thread runs on; the reset joins it
  workers.erase(worker);
}

void addEvent(HANDLE handle, bool manualReset, bool signaled) {
  std::lock_guard<std::mutex> hold(windowLock);
  events[(HandleObject*)handle] = Event{manualReset, signaled};
}

}  // namespace native

using namespace native;

// Security, stack size and creation flags are ignored, so the thread runs at once.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD,
                    LPDWORD threadId) {
  {
    std::lock_guard<std::mutex> hold(windowLock);
    // Counted before the failure check, so failed attempts are included.
    threadCalls++;
  }
  if (createThreadError != 0) {
    SetLastError(createThreadError);
    return NULL;
  }
  HANDLE handle = newHandle(eventHandle);  // a waitable object of its own
  Worker* worker = new Worker;
  {
    std::lock_guard<std::mutex> hold(windowLock);
    // Entered before the thread starts, so the handle can be waited on from the start.
    workers[(HandleObject*)handle] = worker;
  }
  worker->thread = std::thread([worker, start, parameter] {
    // Runs without the lock, since the start routine may itself call functions that take it. Its
    // return value is dropped.
    start(parameter);
    std::lock_guard<std::mutex> hold(windowLock);
    // Set under the lock, so a waiter cannot check the flag and then fall asleep between this
    // change and the notification.
    worker->ended = true;
    changed.notify_all();
  });
  if (threadId != NULL) *threadId = 1;
  return handle;
}

BOOL SetEvent(HANDLE object) {
  std::lock_guard<std::mutex> hold(windowLock);
  auto event = events.find((HandleObject*)object);
  if (event == events.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->second.signaled = true;
  changed.notify_all();
  return TRUE;
}

ULONGLONG GetTickCount64() {
  std::lock_guard<std::mutex> hold(windowLock);
  if (tickFixed) return tickValue;
  // The steady clock does not jump when the system time is changed, so differences between two
  // readings hold.
  return (ULONGLONG)std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
             .count();
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  // Only the own module's icon group 1 exists.
  if (instance != GetModuleHandleW(NULL) || name != MAKEINTRESOURCEW(1)) return NULL;
  return (HICON)0x1C0;
}

// A name that is already registered gives 0 and keeps its first procedure. Otherwise the atom is
// the number of classes so far, 1 for the first.
ATOM RegisterClassW(const WNDCLASSW* windowClass) {
  std::lock_guard<std::mutex> hold(windowLock);
  std::u16string name = windowClass->lpszClassName;
  if (classes.count(name) != 0) return 0;
  classes[name] = windowClass->lpfnWndProc;
  return (ATOM)classes.size();
}

// Position, size and parent are ignored, and no message is sent on creation. The window takes over
// the procedure its class has at this moment.
HWND CreateWindowExW(DWORD, LPCWSTR className, LPCWSTR title, DWORD style, int, int, int, int, HWND, HMENU,
                     HINSTANCE, LPVOID) {
  std::lock_guard<std::mutex> hold(windowLock);
  auto found = classes.find(className);
  if (found == classes.end()) {
    SetLastError(1407);  // ERROR_CANNOT_FIND_WND_CLASS
    return NULL;
  }
  HWND handle = (HWND)(nextWindow += 0x10);
  Window window;
  window.record.className = className;
  window.record.title = title != NULL ? title : u"";
  window.record.style = style;
  window.procedure = found->second;
  window.paintPending = false;
  windows[handle] = window;
  return handle;
}

BOOL ShowWindow(HWND handle, int) {
  std::lock_guard<std::mutex> hold(windowLock);
  auto window = windows.find(handle);
  if (window == windows.end()) return FALSE;
  window->second.record.shown = true;
  window->second.paintPending = true;
  changed.notify_all();
  return FALSE;  // it was hidden before
}

BOOL DestroyWindow(HWND handle) {
  std::lock_guard<std::mutex> hold(windowLock);
  auto window = windows.find(handle);
  if (window == windows.end()) return FALSE;
  window->second.record.destroyed = true;
  // The record is copied before the erase, which ends its storage. A paint still pending
  // disappears with the window.
  windowRecord.push_back(window->second.record);
  windows.erase(window);
  return TRUE;
}

BOOL InvalidateRect(HWND handle, const RECT*, BOOL) {
  std::lock_guard<std::mutex> hold(windowLock);
  auto window = windows.find(handle);
  if (window == windows.end()) return FALSE;
  window->second.paintPending = true;
  changed.notify_all();
  return TRUE;
}

int GetSystemMetrics(int index) { return index == SM_CXSCREEN ? 1024 : index == SM_CYSCREEN ? 768 : 0; }

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL, DWORD milliseconds, DWORD) {
  // Exactly one handle is supported. The count is tested first, so the array is not read when it
  // is empty.
  if (count != 1 || !isWaitable(handles[0])) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return waitFor(handles[0], milliseconds, true);
}

// Delivers a pending WM_PAINT of the calling thread's windows; no other messages.
BOOL PeekMessageW(MSG* message, HWND, UINT, UINT, UINT) {
  std::lock_guard<std::mutex> hold(windowLock);
  // Goes before the paints, so that a window can adopt the new DPI before it draws. The message
  // goes to the oldest window.
  if (pendingDpi != 0 && !windows.empty()) {
    *message = MSG{};
    message->hwnd = windows.begin()->first;
    message->message = WM_DPICHANGED;
    // Both halves carry the DPI, the horizontal and the vertical one: 144 gives 0x00900090, from
    // which LOWORD takes 144 again.
    message->wParam = (WPARAM)((pendingDpi << 16) | pendingDpi);
    message->lParam = (LPARAM)&suggestedPlace;
    pendingDpi = 0;
    return TRUE;
  }
  for (auto& [handle, window] : windows) {
    if (!window.paintPending) continue;
    // Cleared on delivery and not after drawing, so an InvalidateRect during the paint leads to
    // another WM_PAINT.
    window.paintPending = false;
    *message = MSG{};
    message->hwnd = handle;
    message->message = WM_PAINT;
    return TRUE;
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* message) {
  WNDPROC procedure = NULL;
  {
    // The lock ends with this block, before the procedure runs: drawing calls such as
    // GetClientRect and DrawTextW take it themselves and would block forever.
    std::lock_guard<std::mutex> hold(windowLock);
    auto window = windows.find(message->hwnd);
    if (window == windows.end()) return 0;
    procedure = window->second.procedure;
    if (message->message == WM_PAINT) window->second.record.paints++;
  }
  return procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT DefWindowProcW(HWND, UINT, WPARAM, LPARAM) { return 0; }

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  // Directs what the following drawing calls record to this window. The font goes back to the DC's
  // own, so a selection from an earlier paint does not carry over.
  paintingWindow = window;
  selectedFont = dcFont;
  *paint = PAINTSTRUCT{};
  paint->hdc = (HDC)0xDC;
  return paint->hdc;
}

// The drawing reaches the screen here, after the bar's value was read.
BOOL EndPaint(HWND, const PAINTSTRUCT*) {
  if (paintDuration.count() != 0) std::this_thread::sleep_for(paintDuration);
  return TRUE;
}

// A border of one pixel around the client area.
BOOL GetClientRect(HWND handle, RECT* rect) {
  std::lock_guard<std::mutex> hold(windowLock);
  auto window = windows.find(handle);
  if (window == windows.end()) return FALSE;
  // One pixel on each side is the border: a place 300 wide and 100 high has a client area of 298
  // by 98.
  const RECT& place = window->second.record.place;
  *rect = RECT{0, 0, place.right - place.left - 2, place.bottom - place.top - 2};
  return TRUE;
}

// What is drawn is recorded in the window being painted.
static WindowRecord* paintedRecord() {
  // The caller holds windowLock and may use the pointer only while it does. A window that is gone
  // gives NULL, and then nothing is recorded.
  auto window = windows.find(paintingWindow);
  return window != windows.end() ? &window->second.record : NULL;
}

HBRUSH GetSysColorBrush(int index) { return (HBRUSH)(uintptr_t)(0xB000 + index); }
int FillRect(HDC, const RECT*, HBRUSH) { return 1; }
int FrameRect(HDC, const RECT*, HBRUSH) { return 1; }
int DrawTextW(HDC, LPCWSTR, int, RECT*, UINT) {
  std::lock_guard<std::mutex> hold(windowLock);
  auto font = fonts.find(selectedFont);
  // Records the height as given to CreateFontIndirectW. The DC's own font is not in the table and
  // gives 0, as does a deleted one; the last text drawn decides.
  if (WindowRecord* record = paintedRecord()) record->fontHeight = font != fonts.end() ? font->second : 0;
  return 16;
}

BOOL DrawIcon(HDC, int, int, HICON icon) { return icon != NULL; }

BOOL DrawIconEx(HDC, int, int, HICON icon, int width, int, UINT, HBRUSH, UINT) {
  if (icon == NULL) return FALSE;
  std::lock_guard<std::mutex> hold(windowLock);
  if (WindowRecord* record = paintedRecord()) record->iconSize = width;
  return TRUE;
}

// Found only through GetProcAddress, so callers reach it the way they would reach an optional
// system function. An unknown window gives 0.
static UINT nativeDpiForWindow(HWND handle) {
  std::lock_guard<std::mutex> hold(windowLock);
  return windows.count(handle) != 0 ? (UINT)ownWindowDpi : 0;
}

// user32's GetDpiForWindow, on a system that has it.
FARPROC GetProcAddress(HMODULE module, const char* name) {
  std::lock_guard<std::mutex> hold(windowLock);
  bool present = module == userModule && std::string(name) == "GetDpiForWindow" && ownWindowDpi != 0;
  if (!present) {
    SetLastError(127);  // ERROR_PROC_NOT_FOUND
    return NULL;
  }
  // Goes through void (*)(), which GCC accepts as a neutral function type without a cast warning.
  // The caller has to cast back to a function that takes an HWND and returns a UINT.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(nativeDpiForWindow));
}

// The only DC that knows the screen's DPI. A paint's DC is another value and gets 0 from
// GetDeviceCaps.
static const HDC screenDc = (HDC)0x5DC;
HDC GetDC(HWND window) { return window == NULL ? screenDc : NULL; }
int ReleaseDC(HWND, HDC dc) { return dc == screenDc ? 1 : 0; }
int GetDeviceCaps(HDC dc, int index) { return dc == screenDc && index == LOGPIXELSY ? screenDpi : 0; }

// The message font of 9 points at the screen's DPI.
BOOL SystemParametersInfoW(UINT action, UINT, void* value, UINT) {
  // The action is tested first, so the value is read as metrics only when it was passed as such.
  if (action != SPI_GETNONCLIENTMETRICS || ((NONCLIENTMETRICSW*)value)->cbSize != sizeof(NONCLIENTMETRICSW)) {
    SetLastError(errorInvalidParameter);
    return FALSE;
  }
  NONCLIENTMETRICSW* metrics = (NONCLIENTMETRICSW*)value;
  *metrics = NONCLIENTMETRICSW{};
  metrics->cbSize = sizeof *metrics;
  // Adding 36, half of 72, rounds to the nearest pixel: at 96 DPI 900 / 72 gives 12, at 144 DPI
  // 1332 / 72 gives 18. The minus sign marks a character height.
  metrics->lfMessageFont.lfHeight = -(9 * screenDpi + 36) / 72;
  return TRUE;
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  std::lock_guard<std::mutex> hold(windowLock);
  HFONT handle = (HFONT)(nextFont += 0x10);
  fonts[handle] = font->lfHeight;
  return handle;
}

HGDIOBJ SelectObject(HDC, HGDIOBJ object) {
  std::lock_guard<std::mutex> hold(windowLock);
  // The former object is returned so that the caller can select it again before deleting its own
  // font.
  HGDIOBJ before = selectedFont;
  selectedFont = object;
  return before;
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> hold(windowLock);
  // A font already deleted, or the DC's own, is not in the table and gives FALSE.
  return fonts.erase(object) != 0 ? TRUE : FALSE;
}

// The own module's icon group 1 in any size.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int, UINT) {
  if (instance != GetModuleHandleW(NULL) || name != MAKEINTRESOURCEW(1) || type != IMAGE_ICON) return NULL;
  // The width is part of the handle, so sizes can be told apart: 32 gives 0x1C20.
  return (HANDLE)(uintptr_t)(0x1C00 + width);
}

BOOL DestroyIcon(HICON icon) { return icon != NULL; }

BOOL SetWindowPos(HWND handle, HWND, int x, int y, int width, int height, UINT) {
  std::lock_guard<std::mutex> hold(windowLock);
  auto window = windows.find(handle);
  if (window == windows.end()) return FALSE;
  // Stored as edges: position 100, 50 with size 300 by 100 becomes 100, 50, 400, 150. The flags
  // are ignored, and no paint is requested.
  window->second.record.place = RECT{x, y, x + width, y + height};
  return TRUE;
}

BOOL AllowSetForegroundWindow(DWORD processId) {
  std::lock_guard<std::mutex> hold(windowLock);
  // Each call adds an entry, repeated ids too, so a test can check the number and order of the
  // calls.
  foregroundRecord.push_back(processId);
  return TRUE;
}
