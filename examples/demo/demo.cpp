// QuarloDemo: prints what the launcher handed over — the arguments, the
// QUARLO_* variables, where the program runs from — and lists its assets.
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

static void printLine(const wchar_t* label, const wchar_t* value) {
  wprintf(L"  %-26ls %ls\n", label, value != NULL ? value : L"(not set)");
}

static void printVariable(const wchar_t* name) {
  // Holds the longest value Windows allows, 32,767 units and the NUL; static, as 64 KiB is much
  // for a stack.
  static wchar_t value[32768];
  DWORD length = GetEnvironmentVariableW(name, value, 32768);
  // An unset variable and an empty one both give 0 and print as not set. A value too long for the
  // buffer gives the size it needs, which the second test turns away.
  printLine(name, length > 0 && length < 32768 ? value : NULL);
}

// Lists the files below `directory`, depth first, with their sizes.
static void listAssets(const wchar_t* directory, const wchar_t* relative, int* count) {
  wchar_t pattern[MAX_PATH * 4];
  swprintf(pattern, MAX_PATH * 4, L"%ls\\*", directory);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // Following these two entries would list the same folders again without end.
    if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
    wchar_t path[MAX_PATH * 4], name[MAX_PATH * 4];
    swprintf(path, MAX_PATH * 4, L"%ls\\%ls", directory, found.cFileName);
    // An empty relative path takes the second format, so that the name gets no leading backslash;
    // "assets" and "a.txt" give "assets\a.txt".
    swprintf(name, MAX_PATH * 4, relative[0] ? L"%ls\\%ls" : L"%ls%ls", relative, found.cFileName);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      listAssets(path, name, count);
    } else {
      // The high half is widened before the shift, since shifting a 32-bit value by 32 is
      // undefined. High 1 and low 5 make 4,294,967,301 bytes.
      unsigned long long size = ((unsigned long long)found.nFileSizeHigh << 32) | found.nFileSizeLow;
      wprintf(L"  %-40ls %8llu bytes\n", name, size);
      (*count)++;
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

int wmain(int argc, wchar_t** argv) {
  wchar_t module[MAX_PATH * 4], directory[MAX_PATH * 4], current[MAX_PATH * 4];
  GetModuleFileNameW(NULL, module, MAX_PATH * 4);
  wcscpy(directory, module);
  // Cutting the copy at its last backslash leaves the program's folder, while module stays whole
  // for printing.
  wchar_t* slash = wcsrchr(directory, L'\\');
  if (slash != NULL) *slash = 0;
  GetCurrentDirectoryW(MAX_PATH * 4, current);

  wprintf(L"QuarloDemo: started by its Quarlo launcher\n\n");
  wprintf(L"Arguments (%d):\n", argc);
  for (int i = 0; i < argc; i++) wprintf(L"  [%d] %ls\n", i, argv[i]);
  wprintf(L"\nWhere it runs:\n");
  printLine(L"program", module);
  printLine(L"current directory", current);
  wprintf(L"\nWhat the launcher told it:\n");
  const wchar_t* variables[] = {L"QUARLO_ONEFILE_PARENT", L"QUARLO_ONEFILE_DIRECTORY", L"QUARLO_ORIGINAL_ARGV0",
                                L"QUARLO_ONEFILE_START", L"QUARLO_ONEFILE_TIME_US", L"QUARLO_ONEFILE_RANDOM"};
  for (const wchar_t* name : variables) printVariable(name);
  wprintf(L"\nIts files, unpacked beside it:\n");
  wchar_t assets[MAX_PATH * 4];
  swprintf(assets, MAX_PATH * 4, L"%ls\\assets", directory);
  int count = 0;
  // A missing assets folder ends the listing at once and leaves the count at 0.
  listAssets(assets, L"assets", &count);
  wprintf(L"  (%d asset files)\n", count);
  return 0;
}
