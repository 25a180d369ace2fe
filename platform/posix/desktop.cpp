// The window station, message boxes, thread timers and a thread's windows,
// as far as a fatal report's box needs them. A box has no screen here: it is
// a record, and a box that nobody answers runs the thread's timers the way the
// box's modal loop would dispatch them, so a test sees whether it would ever close.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "internal.h"

namespace native {

// These handles are only compared by value here, never dereferenced.
static const HWINSTA stationHandle = (HWINSTA)0x7A10;
static const HMODULE ownModule = (HMODULE)0x400000;
static const HWND boxWindow = (HWND)0x7B10;
static const DWORD errorInvalidWindowHandle = 1400;
// A timer that fires this often without closing the box is a box that stays.
static const int timerRoundLimit = 1000;

// Time is simulated: `due` is in milliseconds on a clock that moves only as waitForTimers fires
// timers, so a long timeout costs no real waiting.
struct ThreadTimer {
  UINT_PTR id;
  DWORD thread;
  UINT elapse;
  TIMERPROC procedure;
  uint64_t due;
};

static WindowStation station;
static bool boxAnswered;
static std::vector<ThreadTimer> timers;
static UINT_PTR nextTimerId;
static DWORD boxThread;  // the thread whose box is open, 0 when none
// Set by PostMessageW and checked by waitForTimers: this is how a timer's procedure ends the box
// it runs under.
static bool closePosted;
static std::vector<MessageBoxRecord> boxRecord;
static std::string boxRecordFile;

void setWindowStation(WindowStation value) { station = value; }
void setBoxAnswered(bool answered) { boxAnswered = answered; }
const std::vector<MessageBoxRecord>& messageBoxes() { return boxRecord; }
void recordMessageBoxesTo(const std::string& posixFile) { boxRecordFile = posixFile; }

void clearDesktopRecords() { boxRecord.clear(); }

// Must run before the first box or timer: zeroed statics would leave boxes unanswered and make the
// first timer id 0, which SetTimer's callers read as failure. The records in boxRecord stay;
// clearDesktopRecords drops those.
void resetDesktop() {
  station = WindowStation::visible;
  boxAnswered = true;
  timers.clear();
  nextTimerId = 1;
  boxThread = 0;
  closePosted = false;
  boxRecordFile.clear();
}

// One field a line: its length in bytes, a colon, the bytes.
static void writeField(std::ostream& out, const std::string& field) { out << field.size() << ':' << field << '\n'; }

// The length prefix lets a field contain line breaks and colons: "a:b" is stored as "3:a:b".
// Returns false at the end of the file or when the closing line break is not where the length puts
// it.
static bool readField(std::istream& in, std::string& field) {
  size_t length = 0;
  char colon = 0;
  if (!(in >> length) || !in.get(colon) || colon != ':') return false;
  field.assign(length, '\0');
  in.read(&field[0], (std::streamsize)length);
  return in.get() == '\n';
}

static void appendToRecordFile(const MessageBoxRecord& box) {
  if (boxRecordFile.empty()) return;
  std::ofstream out(boxRecordFile, std::ios::binary | std::ios::app);
  writeField(out, toUtf8(box.title));
  writeField(out, toUtf8(box.text));
  writeField(out, std::to_string(box.style));
  writeField(out, box.resourceIcon ? "1" : "0");
  writeField(out, box.closedByTimer ? "1" : "0");
  writeField(out, std::to_string(box.openMilliseconds));
  writeField(out, std::to_string(box.mutexesHeld));
}

std::vector<MessageBoxRecord> readMessageBoxRecords(const std::string& posixFile) {
  std::vector<MessageBoxRecord> boxes;
  std::ifstream in(posixFile, std::ios::binary);
  std::string title, text, style, icon, byTimer, open, held;
  while (readField(in, title) && readField(in, text) && readField(in, style) && readField(in, icon) &&
         readField(in, byTimer) && readField(in, open) && readField(in, held)) {
    MessageBoxRecord box;
    box.title = fromUtf8(title.c_str());
    box.text = fromUtf8(text.c_str());
    box.style = (DWORD)std::stoul(style);
    box.resourceIcon = icon == "1";
    box.closedByTimer = byTimer == "1";
    box.openMilliseconds = std::stoull(open);
    box.mutexesHeld = std::stoi(held);
    boxes.push_back(box);
  }
  return boxes;
}

// The box's modal loop with nobody at the screen: only timers can end it.
static void waitForTimers(MessageBoxRecord& box, DWORD thread) {
  for (int round = 0; round < timerRoundLimit && !closePosted; round++) {
    ThreadTimer* next = NULL;
    for (ThreadTimer& timer : timers) {
      // On equal due times the timer set first wins, since the comparison is strict.
      if (timer.thread == thread && (next == NULL || timer.due < next->due)) next = &timer;
    }
    // With no timer left on this thread nothing can close the box, so closedByTimer keeps its
    // value.
    if (next == NULL) return;
    uint64_t now = next->due;
    // Rescheduled before the call, because the procedure may add or kill timers and leave `next`
    // dangling. With an elapse of 500 the timer fires at 500, 1000, 1500; a close posted on the
    // third firing records 1500.
    next->due += next->elapse;
    ThreadTimer fired = *next;  // the procedure may kill it
    fired.procedure(NULL, WM_TIMER, fired.id, (DWORD)now);
    if (closePosted) {
      box.closedByTimer = true;
      box.openMilliseconds = now;
    }
  }
}

}  // namespace native

using namespace native;

HWINSTA GetProcessWindowStation() { return stationHandle; }

BOOL GetUserObjectInformationW(HANDLE object, int index, void* information, DWORD length, LPDWORD needed) {
  if (object != stationHandle || index != UOI_FLAGS || station == WindowStation::queryFails) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Set before the size check, so a caller can learn the size from the call that fails.
  if (needed != NULL) *needed = sizeof(USEROBJECTFLAGS);
  if (information == NULL || length < sizeof(USEROBJECTFLAGS)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // A station that is not visible still succeeds, with no flags set.
  USEROBJECTFLAGS flags = {};
  flags.dwFlags = station == WindowStation::visible ? WSF_VISIBLE : 0;
  *(USEROBJECTFLAGS*)information = flags;
  return TRUE;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  if (name == NULL) return ownModule;
  if (std::u16string(name) == u"user32.dll") return userModule;
  SetLastError(errorModuleNotFound);
  return NULL;
}

DWORD GetCurrentThreadId() { return (DWORD)gettid(); }

int MessageBoxIndirectW(const MSGBOXPARAMSW* parameters) {
  MessageBoxRecord box;
  box.title = parameters->lpszCaption != NULL ? parameters->lpszCaption : u"Error";
  box.text = parameters->lpszText != NULL ? parameters->lpszText : u"";
  box.style = parameters->dwStyle;
  box.resourceIcon = (parameters->dwStyle & MB_USERICON) != 0 && parameters->hInstance == ownModule &&
                     parameters->lpszIcon == MAKEINTRESOURCEW(1);
  box.mutexesHeld = mutexesHeld();
  DWORD thread = GetCurrentThreadId();
  boxThread = thread;
  closePosted = false;
  if (!boxAnswered) waitForTimers(box, thread);
  boxThread = 0;
  closePosted = false;
  boxRecord.push_back(box);
  appendToRecordFile(box);
  return IDOK;
}

// The requested id is ignored: each timer gets a new one. The first firing is due at `elapse`,
// counted from zero.
UINT_PTR SetTimer(HWND window, UINT_PTR, UINT elapse, TIMERPROC procedure) {
  if (window != NULL || procedure == NULL) {
    SetLastError(errorInvalidParameter);
    return 0;
  }
  ThreadTimer timer = {nextTimerId++, GetCurrentThreadId(), elapse, procedure, elapse};
  timers.push_back(timer);
  return timer.id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  for (size_t i = 0; i < timers.size(); i++) {
    if (window == NULL && timers[i].id == id) {
      timers.erase(timers.begin() + (long)i);
      return TRUE;
    }
  }
  SetLastError(errorInvalidParameter);
  return FALSE;
}

// The procedure's result is ignored, as there is at most one window to report.
BOOL EnumThreadWindows(DWORD thread, WNDENUMPROC procedure, LPARAM parameter) {
  if (boxThread == 0 || boxThread != thread) return FALSE;
  procedure(boxWindow, parameter);
  return TRUE;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM, LPARAM) {
  if (window != boxWindow || boxThread == 0) {
    SetLastError(errorInvalidWindowHandle);
    return FALSE;
  }
  // Other messages are accepted and dropped. The close takes effect once the running timer
  // procedure has returned.
  if (message == WM_CLOSE) closePosted = true;
  return TRUE;
}
