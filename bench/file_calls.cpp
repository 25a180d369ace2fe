// The per-file system calls of a launcher start, made alone: the floor that
// the launcher's per-file cost is held against. Built for Windows by
// bench/run.sh and run under Wine.
//
// usage: file-calls.exe first|warm|warm-read|list LISTING TARGET [breakdown|checksum]
// LISTING holds one "SIZE RELATIVE\PATH" line per file. "first" makes what a
// first start makes for each file: the failed open of the checksum, the
// directories of a path not seen before, the creation, 32 KiB writes (of
// zeros: no decoding) and the close. "warm" makes what a check through a
// mapping makes: open, size, mapping, view, unmap and two closes. "warm-read"
// makes what a check by reading makes: open, size, reads of up to 256 KiB
// into one buffer, close. "list" lists each folder of the listing once
// (FindFirstFileExW, basic information, large fetch), opening no file.
// Prints the time of the loop and microseconds per file. With "breakdown" it
// also times every call on its own and prints each kind's share: the timer
// calls add their own cost, so the total of that run is not the floor. With
// "checksum" the warm modes also take the CRC-32 (core/checksum.cpp) of what they see.
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

#include "../core/checksum.h"  // checksumBytes, as the launcher checks a file

#include <string>
#include <unordered_set>

static const DWORD writeSize = 32768;
static unsigned char zeros[writeSize];
static const DWORD readSize = 262144;
static unsigned char readBuffer[readSize];
static bool checksum;
static unsigned long checksums;  // XORed, so that no work is optimised away
// As many directories as the launcher remembers: its list of 1024 holds the
// home directory first. Past that, each file costs one more creation. A hash
// set, so that the floor's own bookkeeping costs next to nothing.
static const size_t knownCapacity = 1023;
static std::unordered_set<std::wstring> known;

// The kinds of call that the breakdown tells apart.
enum Call { probeOpen, probeClose, createDirectory, createFile, writeFile, closeFile, openFile, fileSize,
            createMapping, mapView, unmapView, closeMapping, readFile, checksumCall, findFirst, findNext, findClose,
            callKinds };
static const wchar_t* callNames[callKinds] = {
    L"CreateFileW (checksum probe)", L"CloseHandle (probe)", L"CreateDirectoryW", L"CreateFileW (create)",
    L"WriteFile", L"CloseHandle (file)", L"CreateFileW (open)", L"GetFileSize", L"CreateFileMappingW",
    L"MapViewOfFile", L"UnmapViewOfFile", L"CloseHandle (mapping)", L"ReadFile", L"checksumBytes", L"FindFirstFileExW",
    L"FindNextFileW", L"FindClose"};
static bool breakdown;
static LARGE_INTEGER callStart;
static long long callTicks[callKinds];
static long long callCounts[callKinds];

static void beginCall() {
  if (breakdown) QueryPerformanceCounter(&callStart);
}

static void endCall(Call kind) {
  if (!breakdown) return;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  callTicks[kind] += now.QuadPart - callStart.QuadPart;
  callCounts[kind]++;
}

static void makeParents(WCHAR* path) {
  WCHAR* cut = wcsrchr(path, L'\\');
  if (cut == NULL) return;
  *cut = 0;
  if (known.count(path) != 0) { *cut = L'\\'; return; }
  beginCall();
  bool made = CreateDirectoryW(path, NULL);
  endCall(createDirectory);
  if (!made && GetLastError() == ERROR_PATH_NOT_FOUND) {
    makeParents(path);
    beginCall();
    CreateDirectoryW(path, NULL);
    endCall(createDirectory);
  }
  if (known.size() < knownCapacity) known.insert(path);
  *cut = L'\\';
}

static void first(WCHAR* path, unsigned long long size) {
  beginCall();
  HANDLE probe = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  endCall(probeOpen);
  if (probe != INVALID_HANDLE_VALUE) {
    beginCall();
    CloseHandle(probe);
    endCall(probeClose);
  }
  makeParents(path);
  beginCall();
  HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_WRITE, NULL, CREATE_ALWAYS, 0, NULL);
  endCall(createFile);
  if (file == INVALID_HANDLE_VALUE) { fwprintf(stderr, L"cannot create %ls\n", path); ExitProcess(1); }
  for (unsigned long long left = size; left > 0;) {
    DWORD count = (DWORD)(left < writeSize ? left : writeSize), done = 0;
    beginCall();
    WriteFile(file, zeros, count, &done, NULL);
    endCall(writeFile);
    left -= count;
  }
  beginCall();
  CloseHandle(file);
  endCall(closeFile);
}

// The open and the size that both checks begin with.
static HANDLE openCached(WCHAR* path, unsigned long long& size) {
  beginCall();
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  endCall(openFile);
  if (file == INVALID_HANDLE_VALUE) { fwprintf(stderr, L"cannot open %ls\n", path); ExitProcess(1); }
  DWORD high = 0;
  beginCall();
  DWORD low = GetFileSize(file, &high);
  endCall(fileSize);
  size = (unsigned long long)high << 32 | low;
  return file;
}

static void warm(WCHAR* path) {
  unsigned long long size = 0;
  HANDLE file = openCached(path, size);
  beginCall();
  HANDLE mapping = CreateFileMappingW(file, NULL, PAGE_READONLY, 0, 0, NULL);
  endCall(createMapping);
  if (mapping != NULL) {
    beginCall();
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    endCall(mapView);
    if (view != NULL) {
      if (checksum) {
        beginCall();
        checksums ^= checksumBytes(0, view, size);
        endCall(checksumCall);
      }
      beginCall();
      UnmapViewOfFile(view);
      endCall(unmapView);
    }
    beginCall();
    CloseHandle(mapping);
    endCall(closeMapping);
  }
  beginCall();
  CloseHandle(file);
  endCall(closeFile);
}

static void warmRead(WCHAR* path) {
  unsigned long long size = 0;
  HANDLE file = openCached(path, size);
  uint32_t crc = 0;
  for (unsigned long long left = size; left > 0;) {
    DWORD count = (DWORD)(left < readSize ? left : readSize), done = 0;
    beginCall();
    BOOL read = ReadFile(file, readBuffer, count, &done, NULL);
    endCall(readFile);
    if (!read || done == 0) break;
    if (checksum) {
      beginCall();
      crc = checksumBytes(crc, readBuffer, done);
      endCall(checksumCall);
    }
    left -= done;
  }
  checksums ^= crc;
  beginCall();
  CloseHandle(file);
  endCall(closeFile);
}

// Lists the folder of path unless it is the folder of the path before it.
static void listFolder(WCHAR* path) {
  static std::wstring last;
  WCHAR* cut = wcsrchr(path, L'\\');
  *cut = 0;
  if (last == path) return;
  last = path;
  wcscpy(cut, L"\\*");
  WIN32_FIND_DATAW found;
  beginCall();
  HANDLE search = FindFirstFileExW(path, FindExInfoBasic, &found, FindExSearchNameMatch, NULL,
                                   FIND_FIRST_EX_LARGE_FETCH);
  endCall(findFirst);
  if (search == INVALID_HANDLE_VALUE) { fwprintf(stderr, L"cannot list %ls\n", path); ExitProcess(1); }
  for (;;) {
    beginCall();
    BOOL more = FindNextFileW(search, &found);
    endCall(findNext);
    if (!more) break;
    checksums ^= found.nFileSizeLow ^ found.ftLastWriteTime.dwLowDateTime;
  }
  beginCall();
  FindClose(search);
  endCall(findClose);
}

int wmain(int argc, WCHAR** argv) {
  const wchar_t* modes[] = {L"first", L"warm", L"warm-read", L"list"};
  int mode = -1;
  for (int i = 0; i < 4; i++) {
    if (argc >= 2 && wcscmp(argv[1], modes[i]) == 0) mode = i;
  }
  bool extra = argc == 5 && (wcscmp(argv[4], L"breakdown") == 0 || wcscmp(argv[4], L"checksum") == 0);
  if (mode < 0 || (argc != 4 && !extra)) {
    fwprintf(stderr, L"usage: file-calls first|warm|warm-read|list LISTING TARGET [breakdown|checksum]\n");
    return 2;
  }
  breakdown = extra && wcscmp(argv[4], L"breakdown") == 0;
  checksum = extra && !breakdown;
  FILE* listing = _wfopen(argv[2], L"r");
  if (listing == NULL) { fwprintf(stderr, L"cannot read %ls\n", argv[2]); return 1; }
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  static WCHAR path[MAX_PATH];
  WCHAR relative[MAX_PATH];
  unsigned long long size;
  int files = 0;
  while (fwscanf(listing, L"%llu %259ls", &size, relative) == 2) {
    for (WCHAR* c = relative; *c; c++) if (*c == L'/') *c = L'\\';
    _snwprintf(path, MAX_PATH, L"%ls\\%ls", argv[3], relative);
    if (mode == 0) first(path, size);
    else if (mode == 1) warm(path);
    else if (mode == 2) warmRead(path);
    else listFolder(path);
    files++;
  }
  QueryPerformanceCounter(&end);
  double seconds = (double)(end.QuadPart - start.QuadPart) / frequency.QuadPart;
  wprintf(L"%d files %.6f s %.2f us/file (%08lx)\n", files, seconds, files ? 1e6 * seconds / files : 0.0,
          checksums);
  for (int kind = 0; kind < callKinds; kind++) {
    if (callCounts[kind] == 0) continue;
    double us = 1e6 * (double)callTicks[kind] / (double)frequency.QuadPart;
    wprintf(L"%-30ls %8lld calls %10.0f us %8.2f us/file %6.2f us/call\n", callNames[kind], callCounts[kind], us,
            files ? us / files : 0.0, us / (double)callCounts[kind]);
  }
  return 0;
}
