// The Windows entry: the wide-character command line as UTF-8 arguments, and
// a console that shows the UTF-8 the packer prints.
#include <windows.h>

#include <string>
#include <vector>

#include "../packer.h"
#include "utf.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; i++) {
    std::u16string text(argv[i], argv[i] + wcslen(argv[i]));
    std::string bytes;
    encodeUtf8(text, bytes, false);
    arguments.push_back(bytes);
  }
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  SetConsoleOutputCP(CP_UTF8);
  return runPacker(argc, pointers.data());
}
