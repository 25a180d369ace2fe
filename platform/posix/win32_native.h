// The subset of the Win32 API that the launcher calls, implemented over POSIX so
// that the same launcher code builds and runs natively for its tests and fuzzing.
// platform/posix/*.cpp implements it; faults.h holds the controls through which
// tests inject failures and read back what was called.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Gives the launcher's sources the Win32 names they are written against, so that they compile on a
// POSIX system without the Windows headers. Types with fixed widths come first, then constants,
// then the structures passed by pointer, then the functions, grouped by the part of the system
// they serve. The constants carry the numeric values of Windows, so error codes, flags and wait
// results can be compared and combined just as there. The handle types are one and the same
// pointer type here, so the compiler does not notice when one kind is passed for another.
typedef char16_t WCHAR;
// Text is counted in 16-bit units, as on Windows. The usual wchar_t of POSIX systems has 32 bits,
// so literals need the u"" form and the wcs functions of the C library do not fit.
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
// Fixed at 32 bits because unsigned long, which Windows uses here, has 64 bits on common 64-bit
// POSIX systems. A wider type would change structure layouts and the wraparound of values such as
// (DWORD)-10.
typedef uint32_t DWORD;
typedef DWORD* LPDWORD;
typedef int32_t LONG;
typedef int64_t LONGLONG;
typedef uint32_t UINT;
typedef int32_t HRESULT;
typedef size_t SIZE_T;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* HANDLE;
typedef HANDLE HMODULE;
typedef HANDLE HINSTANCE;
typedef HANDLE HWND;
typedef HANDLE HLOCAL;
typedef HANDLE HWINSTA;
typedef HANDLE HDC;
typedef HANDLE HBRUSH;
typedef HANDLE HCURSOR;
typedef HANDLE HMENU;
typedef uint16_t ATOM;
typedef uint64_t ULONGLONG;
typedef HANDLE HICON;
typedef HANDLE HFONT;
typedef HANDLE HGDIOBJ;
// A generic function pointer: the caller must cast it to the function's real signature before
// calling through it.
typedef intptr_t (*FARPROC)();
typedef uintptr_t UINT_PTR;
// As wide as a pointer, as is LPARAM, because messages carry addresses in them: WM_DPICHANGED
// passes a RECT by address in lParam.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;

#define WINAPI
#define CALLBACK
#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu

// All bits set, hence not NULL. Win32 reports a failed CreateFileW or FindFirstFileW with this
// value, but a failed CreateFileMappingW, CreateMutexW or CreateThread with NULL, so each result
// needs the test that belongs to its function.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
// This is also a possible low half of a real size, for example of a file of 4294967295 bytes.
// Under the Win32 rules, only the last error tells the two apart.
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_SHARE_DELETE 0x4u
#define DELETE 0x00010000u
#define FILE_LIST_DIRECTORY 0x0001u
#define FILE_READ_ATTRIBUTES 0x0080u
#define FILE_WRITE_ATTRIBUTES 0x0100u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_READONLY 0x01u
#define FILE_ATTRIBUTE_HIDDEN 0x02u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x400u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
// Zero, like VOLUME_NAME_DOS below: both name the default, and a test with & can never find them
// set.
#define FILE_NAME_NORMALIZED 0x0u
#define VOLUME_NAME_DOS 0x0u
// The three results are 1, 2 and 3, so subtracting CSTR_EQUAL gives the familiar negative, zero or
// positive order. Win32 keeps 0 for a failed comparison.
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3
#define SYNCHRONIZE 0x00100000u
#define PAGE_READONLY 0x02u
#define FILE_MAP_READ 0x0004u

// Codes keep the system's numbers because callers compare and report them. The list is not in
// numeric order, so look for an existing value before adding one.
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_DISK_FULL 112u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_FILE_EXISTS 80u
#define ERROR_NO_MORE_FILES 18u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_ENVVAR_NOT_FOUND 203u
#define ERROR_FILE_INVALID 1006u
#define ERROR_BAD_EXE_FORMAT 193u
#define ERROR_NOT_OWNER 288u
#define ERROR_WRITE_PROTECT 19u
#define ERROR_NOT_SUPPORTED 50u

#define LOCALE_INVARIANT 0x007Fu
#define LCMAP_UPPERCASE 0x00000200u

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u

// The negative numbers wrap around in the unsigned type: (DWORD)-10 is 4294967286.
#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)

#define FILE_TYPE_UNKNOWN 0x0000u
#define FILE_TYPE_DISK 0x0001u
#define FILE_TYPE_CHAR 0x0002u
#define FILE_TYPE_PIPE 0x0003u

#define UOI_FLAGS 1
#define WSF_VISIBLE 0x0001u

#define MB_OK 0x00000000u
#define MB_USERICON 0x00000080u
#define MB_SETFOREGROUND 0x00010000u
#define IDOK 1
#define WM_CLOSE 0x0010u
#define WM_PAINT 0x000Fu
#define WS_POPUP 0x80000000u
#define WS_BORDER 0x00800000u
#define SW_SHOWNOACTIVATE 4
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_HIGHLIGHT 13
#define COLOR_BTNSHADOW 16
#define DT_LEFT 0x0u
#define DT_SINGLELINE 0x20u
#define DT_VCENTER 0x4u
#define DT_END_ELLIPSIS 0x8000u
#define PM_REMOVE 0x0001u
#define QS_ALLINPUT 0x04FFu
#define WM_TIMER 0x0113u
#define WM_DPICHANGED 0x02E0u
#define LOGPIXELSY 90
#define SPI_GETNONCLIENTMETRICS 0x0029u
#define SWP_NOZORDER 0x0004u
#define SWP_NOACTIVATE 0x0010u
#define IMAGE_ICON 1
#define DI_NORMAL 0x0003u
// Keeps the low 16 bits. A wParam of (144 << 16) | 144, which is 9437328, gives 144.
#define LOWORD(value) ((WORD)((uintptr_t)(value) & 0xFFFF))
// Packs a resource number into a pointer value: number 1 becomes the address 1. Such a name may
// only be compared or passed on, never read as text.
#define MAKEINTRESOURCEW(number) ((LPCWSTR)(uintptr_t)(WORD)(number))

#define STARTF_USESTDHANDLES 0x00000100u
#define NORMAL_PRIORITY_CLASS 0x00000020u

#define WAIT_OBJECT_0 0u
#define WAIT_ABANDONED 0x80u
// Wait results share one number space: the signaled object's index counts up from WAIT_OBJECT_0,
// and a message wait on one handle answers WAIT_OBJECT_0 + 1 for input.
#define WAIT_TIMEOUT 258u
// The same number as INFINITE, which is a timeout argument and not a result; the two must not be
// mixed up.
#define WAIT_FAILED 0xFFFFFFFFu

#define CTRL_C_EVENT 0u
#define CTRL_BREAK_EVENT 1u
#define CTRL_CLOSE_EVENT 2u
#define CTRL_LOGOFF_EVENT 5u
#define CTRL_SHUTDOWN_EVENT 6u

#define CSIDL_PROFILE 0x0028
#define CSIDL_LOCAL_APPDATA 0x001c
#define SHGFP_TYPE_CURRENT 0
#define S_OK ((HRESULT)0)
// Positive and therefore a success code. Failures are negative: E_FAIL, cast to 32 signed bits, is
// -2147467259, so the sign alone separates the two.
#define S_FALSE ((HRESULT)1)
#define E_FAIL ((HRESULT)0x80004005u)

// Left incomplete, like OVERLAPPED below: code can pass a pointer, NULL included, but cannot
// create one or look into it.
typedef struct _SECURITY_ATTRIBUTES SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;
typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

// One 64-bit count in two halves: the value is high * 4294967296 + low. The structure is only
// aligned to 4 bytes, so join the halves by arithmetic rather than by casting its address to a
// 64-bit pointer.
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

// The halves and the whole share the same storage. On a little-endian machine a QuadPart of
// 4294967298 reads as HighPart 1 and LowPart 2; the order of the two halves relies on that byte
// order.
typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER;

// Win32 expects cb to hold the structure's size, and reads the three standard handles only when
// dwFlags has STARTF_USESTDHANDLES.
typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

// Under Win32 the caller owns both handles after a successful start and has to close each; closing
// them does not end the process.
typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Native stand-in for the system's critical section: a recursive mutex.
typedef struct _CRITICAL_SECTION {
  // Raw storage only, so that this header needs no mutex header. Whatever lock is placed here has
  // to fit into 64 bytes and need an alignment of at most 16.
  alignas(16) unsigned char opaque[64];
} CRITICAL_SECTION;

// Callback types carry no calling convention, in keeping with WINAPI and CALLBACK, which expand to
// nothing here.
typedef BOOL (*PHANDLER_ROUTINE)(DWORD event);
typedef void (*TIMERPROC)(HWND window, UINT message, UINT_PTR id, DWORD time);
typedef BOOL (*WNDENUMPROC)(HWND window, LPARAM parameter);
typedef void (*MSGBOXCALLBACK)(void* help);

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  // Room for 259 units and the closing NUL. It holds the entry's name without its directory, so
  // the caller has to join the two before opening the file.
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW;

typedef enum _FINDEX_INFO_LEVELS { FindExInfoStandard, FindExInfoBasic } FINDEX_INFO_LEVELS;
typedef enum _FINDEX_SEARCH_OPS { FindExSearchNameMatch, FindExSearchLimitToDirectories } FINDEX_SEARCH_OPS;
#define FIND_FIRST_EX_LARGE_FETCH 2u
#define MOVEFILE_REPLACE_EXISTING 1u
typedef struct _BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION;

// The classes of information by handle, with the system's values; only those
// the launcher uses.
typedef enum _FILE_INFO_BY_HANDLE_CLASS {
  // The numbers are written out because the list has gaps; leaving them to the compiler would give
  // FileRenameInfo 2 instead of 3.
  FileBasicInfo = 0,
  FileStandardInfo = 1,
  FileRenameInfo = 3,
  FileDispositionInfo = 4,
  FileAttributeTagInfo = 9,
  FileIdBothDirectoryInfo = 10,
  // Reads entries like the class above, but begins again at the first one, whereas the plain class
  // continues where the last call stopped.
  FileIdBothDirectoryRestartInfo = 11,
} FILE_INFO_BY_HANDLE_CLASS;

// One entry of a packed listing. Its size varies, because the name runs on past the declared
// array.
typedef struct _FILE_ID_BOTH_DIR_INFO {
  // Distance in bytes from the start of this entry to the next; 0 marks the last entry and must
  // end the walk, or it would loop on the same entry.
  DWORD NextEntryOffset;
  DWORD FileIndex;
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  LARGE_INTEGER EndOfFile;
  LARGE_INTEGER AllocationSize;
  DWORD FileAttributes;
  DWORD FileNameLength;  // in bytes
  DWORD EaSize;
  char ShortNameLength;
  WCHAR ShortName[12];
  LARGE_INTEGER FileId;
  // Not closed by a NUL: the length comes from FileNameLength, so 6 bytes mean 3 units. On a
  // 64-bit system the name begins at byte 104 while sizeof is 112, so measure entries with
  // offsetof and not with sizeof.
  WCHAR FileName[1];
} FILE_ID_BOTH_DIR_INFO;

// When setting through this structure, Win32 takes a 0 in a time or in the attributes as leave
// unchanged, so zeroed fields do not erase anything.
typedef struct _FILE_BASIC_INFO {
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  DWORD FileAttributes;
} FILE_BASIC_INFO;

typedef struct _FILE_STANDARD_INFO {
  LARGE_INTEGER AllocationSize;
  LARGE_INTEGER EndOfFile;
  DWORD NumberOfLinks;
  BYTE DeletePending;
  BYTE Directory;
} FILE_STANDARD_INFO;

typedef struct _FILE_ATTRIBUTE_TAG_INFO {
  DWORD FileAttributes;
  // Has a meaning only when FileAttributes contains FILE_ATTRIBUTE_REPARSE_POINT.
  DWORD ReparseTag;
} FILE_ATTRIBUTE_TAG_INFO;

// The new name follows in the same block, so the caller allocates for it. On a 64-bit system the
// name starts at byte 20: "a.txt" takes 10 bytes more and reaches byte 30, beyond the 24 of
// sizeof.
typedef struct _FILE_RENAME_INFO {
  BYTE ReplaceIfExists;
  HANDLE RootDirectory;
  DWORD FileNameLength;  // in bytes
  WCHAR FileName[1];
} FILE_RENAME_INFO;

typedef struct _FILE_DISPOSITION_INFO {
  // Marks the open file for deletion; under Win32 the name goes away once the last handle is
  // closed, not at this call.
  BYTE DeleteFile;
} FILE_DISPOSITION_INFO;

typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);

// The right and bottom edges lie just outside, so the width is right - left with no 1 to add.
typedef struct tagRECT {
  LONG left, top, right, bottom;
} RECT;

typedef struct tagPOINT {
  LONG x, y;
} POINT;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG;

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT;

typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW;

typedef struct tagLOGFONTW {
  // A negative lfHeight asks for a character height in pixels, a positive one for a cell height.
  LONG lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
  BYTE lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision, lfQuality, lfPitchAndFamily;
  WCHAR lfFaceName[32];
} LOGFONTW;

typedef struct tagNONCLIENTMETRICSW {
  // Set this to sizeof the structure before asking for the metrics; SystemParametersInfoW refuses
  // another size.
  UINT cbSize;
  int iBorderWidth, iScrollWidth, iScrollHeight, iCaptionWidth, iCaptionHeight;
  LOGFONTW lfCaptionFont;
  int iSmCaptionWidth, iSmCaptionHeight;
  LOGFONTW lfSmCaptionFont;
  int iMenuWidth, iMenuHeight;
  LOGFONTW lfMenuFont, lfStatusFont, lfMessageFont;
  int iPaddedBorderWidth;
} NONCLIENTMETRICSW;

typedef struct tagUSEROBJECTFLAGS {
  BOOL fInherit;
  BOOL fReserved;
  DWORD dwFlags;
} USEROBJECTFLAGS;

typedef struct tagMSGBOXPARAMSW {
  UINT cbSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpszText;
  LPCWSTR lpszCaption;
  DWORD dwStyle;
  LPCWSTR lpszIcon;
  uintptr_t dwContextHelpId;
  MSGBOXCALLBACK lpfnMsgBoxCallback;
  DWORD dwLanguageId;
} MSGBOXPARAMSW;

// errors
DWORD GetLastError();
void SetLastError(DWORD code);
// With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer, cast
// to LPSTR. The function stores a new block there, which the caller gives back with LocalFree.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                     LPSTR buffer, DWORD size, void* arguments);
HLOCAL LocalFree(HLOCAL memory);

// files, mappings, directories
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
// Under Win32 a maximum of 0 in both halves means the file's current size, and an empty file then
// fails with ERROR_FILE_INVALID, so callers need a separate way for empty files.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                          DWORD maximumHigh, DWORD maximumLow, LPCWSTR name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T length);
BOOL UnmapViewOfFile(LPCVOID view);
// The count has 32 bits, so data of 4 GiB or more has to be written in several calls.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
BOOL CloseHandle(HANDLE object);
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
BOOL DeleteFileW(LPCWSTR path);
BOOL RemoveDirectoryW(LPCWSTR path);
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped);
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* found);
BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* found);
HANDLE FindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID found, FINDEX_SEARCH_OPS search,
                        LPVOID filter, DWORD flags);
// Search handles are closed here and not with CloseHandle.
BOOL FindClose(HANDLE search);
DWORD GetFileAttributesW(LPCWSTR path);
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);
BOOL GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size);
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size);
DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR path, DWORD size, DWORD flags);
BOOL GetVolumeInformationByHandleW(HANDLE file, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serialNumber,
                                   LPDWORD maximumComponentLength, LPDWORD fileSystemFlags, LPWSTR fileSystemName,
                                   DWORD fileSystemNameSize);

// environment and paths
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
BOOL SetDllDirectoryW(LPCWSTR path);
// Unlike the functions that report the needed size, Win32 cuts a long path here and returns the
// buffer size, so the caller has to grow the buffer and try again.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD size);
DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart);
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
// Takes no buffer size: the path argument must have room for MAX_PATH units.
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);

// identity and time
DWORD GetCurrentProcessId();
void GetSystemTimeAsFileTime(LPFILETIME time);
BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);

// processes and console
LPWSTR GetCommandLineW();
// The pointers and the texts lie in one block, so a single LocalFree on the returned array
// releases everything.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count);
HANDLE GetStdHandle(DWORD which);
DWORD GetFileType(HANDLE file);
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
// The command line is not const because Win32 may write to it; pass a modifiable copy and not a
// literal.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
void Sleep(DWORD milliseconds);

// mutexes, and the case mapping that names them
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
// A source length of -1 means up to and including the NUL, and the returned count then includes
// it. A destination length of 0 only asks for the needed size.
int LCMapStringW(DWORD locale, DWORD flags, LPCWSTR source, int sourceLength, LPWSTR destination,
                 int destinationLength);
int CompareStringOrdinal(LPCWSTR left, int leftLength, LPCWSTR right, int rightLength, BOOL ignoreCase);

// window station, message box, timers and windows of a thread
HWINSTA GetProcessWindowStation();
BOOL GetUserObjectInformationW(HANDLE object, int index, void* information, DWORD length, LPDWORD needed);
HMODULE GetModuleHandleW(LPCWSTR name);
int MessageBoxIndirectW(const MSGBOXPARAMSW* parameters);
// Without a window, Win32 ignores the given id and returns a new one, which is what KillTimer
// needs.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT_PTR id);
BOOL EnumThreadWindows(DWORD thread, WNDENUMPROC procedure, LPARAM parameter);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
DWORD GetCurrentThreadId();

// threads and events, the clock
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId);
BOOL SetEvent(HANDLE event);
ULONGLONG GetTickCount64();

// the unpack window
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
ATOM RegisterClassW(const WNDCLASSW* windowClass);
HWND CreateWindowExW(DWORD extendedStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
BOOL ShowWindow(HWND window, int command);
BOOL DestroyWindow(HWND window);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
int GetSystemMetrics(int index);
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask);
BOOL PeekMessageW(MSG* message, HWND window, UINT first, UINT last, UINT remove);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageW(const MSG* message);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
BOOL GetClientRect(HWND window, RECT* rect);
HBRUSH GetSysColorBrush(int index);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
// what the unpack window needs to follow the screen's DPI
FARPROC GetProcAddress(HMODULE module, const char* name);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
int GetDeviceCaps(HDC dc, int index);
BOOL SystemParametersInfoW(UINT action, UINT parameter, void* value, UINT flags);
HFONT CreateFontIndirectW(const LOGFONTW* font);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags);
BOOL DestroyIcon(HICON icon);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flicker, UINT flags);
BOOL SetWindowPos(HWND window, HWND after, int x, int y, int width, int height, UINT flags);
int DrawTextW(HDC dc, LPCWSTR text, int length, RECT* rect, UINT format);
BOOL AllowSetForegroundWindow(DWORD processId);

// Must run before the first Enter on the same storage. As the lock is recursive, a thread may
// enter again, and has to leave as many times as it entered.
void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
