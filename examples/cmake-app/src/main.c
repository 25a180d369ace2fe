/* Prints the word of its DLL and the data files beside it, found through
   its own path: what a run from the launcher's cache folder must see. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

__declspec(dllimport) const char* greetingWord(void);

static void printDataFile(const char* folder, const char* name) {
  char path[MAX_PATH * 2];
  snprintf(path, sizeof path, "%s\\data\\%s", folder, name);
  FILE* file = fopen(path, "rb");
  if (file == NULL) {
    printf("%s: missing\n", name);
    return;
  }
  char text[256];
  size_t got = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  text[got] = 0;
  while (got > 0 && (text[got - 1] == '\n' || text[got - 1] == '\r')) text[--got] = 0;
  printf("%s: %s\n", name, text);
}

int main(void) {
  char folder[MAX_PATH];
  DWORD length = GetModuleFileNameA(NULL, folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 2;
  char* slash = strrchr(folder, '\\');
  if (slash != NULL) *slash = 0;
  printf("%s\n", greetingWord());
  printDataFile(folder, "message.txt");
  printDataFile(folder, "levels\\one.txt");
  return 7;
}
