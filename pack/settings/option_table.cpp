#include "option_table.h"

#include <string.h>

// In the order --help lists them, section by section.
const OptionInfo optionTable[] = {
    {"--output", "-o", "OUT.exe", valuePath, true, "Launcher", "the launcher to write (replaced only when complete)"},
    {"--spec", nullptr, "TEMPLATE", valueText, true, "Launcher",
     "the target folder, default\n{CACHE_DIR}\\<company>\\<product>\\<version>-{BUILD_ID}\n"
     "({BUILD_ID}: 10 characters named by the packed\nfiles, so that different builds never share a\n"
     "folder); warned when it starts with neither\n{CACHE_DIR} nor {HOME}, or holds {PID}, {TIME},\n"
     "{TIME_US} or {RANDOM}"},
    {"--company", nullptr, "NAME", valueText, true, "Launcher", "CompanyName; built-in: none"},
    {"--product", nullptr, "NAME", valueText, true, "Launcher", "ProductName; built-in: OUT.exe's base name"},
    {"--description", nullptr, "TEXT", valueText, true, "Launcher", "FileDescription; built-in: the product"},
    {"--app-version", nullptr, "A.B.C.D", valueText, true, "Launcher",
     "four numbers of 0 to 65535; the main program's\nfile version, built-in 1.0.0.0"},
    {"--icon", nullptr, "FILE.ico", valuePath, true, "Launcher", "its images byte for byte; built-in: Quarlo's\nown icon"},
    {"--copyright", nullptr, "TEXT", valueText, true, "Launcher", "LegalCopyright; built-in: none"},
    {"--product-version", nullptr, "TEXT", valueText, true, "Launcher",
     "ProductVersion; default: the main program's,\nelse the file version"},
    {"--version-string", nullptr, "KEY=VALUE", valuePatterns, true, "Launcher",
     "any other text of the version resource\n(Comments, LegalTrademarks, a key of your own;\n"
     "repeatable); KEY= drops the main program's"},
    {"--original-filename", nullptr, "NAME", valueText, true, "Launcher", "default: OUT.exe's file name"},
    {"--internal-name", nullptr, "NAME", valueText, true, "Launcher", "default: OUT.exe's file name without .exe"},
    {"--console", nullptr, nullptr, valueFlag, true, "Launcher",
     "the launcher's console subsystem; default: the\nmain program's own (GUI for a prepared block)"},
    {"--gui", nullptr, nullptr, valueFlag, true, "Launcher", "the launcher's GUI subsystem"},
    {"--no-error-dialog", nullptr, nullptr, valueFlag, true, "Launcher",
     "a GUI launcher started without standard handles\nshows why it cannot start in a message box (on a\n"
     "desktop a user sees, for two minutes at most);\nthis turns the box off"},
    {"--unpack-window", nullptr, nullptr, valueFlag, true, "Launcher",
     "a window with a progress bar while a first start\nhas been unpacking for more than a second"},
    {"--keep-builds", nullptr, "N", valueNumber, true, "Launcher",
     "at every start remove older build folders of the\nsame application but the N most recent (N is 1\n"
     "to 1000); the last folder of --spec must hold\n{BUILD_ID} or {VERSION}"},
    {"--quick-check", nullptr, nullptr, valueFlag, true, "Launcher",
     "a warm start compares each file's size and\nlast-write time with a record of the last full\n"
     "check instead of checking every file's content:\na file changed in place with both kept is not\n"
     "noticed"},

    {"--app-dir", nullptr, "DIR", valuePath, true, "What is packed", "the application folder, in place of APP_DIR"},
    {"--main", nullptr, "REL_PATH", valueText, true, "What is packed",
     "the main program, relative to the folder (/ or \\)"},
    {"--exclude", nullptr, "PATTERN", valuePatterns, true, "What is packed",
     "leave out the names that match (.gitignore rules,\nany case, / or \\ between folders; repeatable)"},
    {"--include", nullptr, "PATTERN", valuePatterns, true, "What is packed",
     "pack them after all, as a \"!PATTERN\" would; the\nlast pattern that matches a name decides"},
    {"--attached-data", nullptr, "FILE", valuePath, true, "What is packed",
     "place a prepared attached-data block, byte for\nbyte, in place of APP_DIR and --main (its entry\nnames are checked)"},

    {"--level", nullptr, "N", valueNumber, true, "Compression", "1 to 22, default 19"},
    {"--window-log", nullptr, "N", valueNumber, true, "Compression",
     "10 to 27, default 24; a smaller stream gets the\nsmallest window that holds it"},
    {"--threads", nullptr, "N", valueNumber, true, "Compression", "compression threads, 1 to 200, default: one per\ncore; the output does not depend on it"},

    {"--config", nullptr, "FILE", valuePath, false, "Build",
     "read the options from a TOML project file; the\ncommand line overrides it"},
    {"--print-config", nullptr, nullptr, valueFlag, false, "Build",
     "print the settings of this run as a project file,\nwhere each came from, and write nothing"},
    {"--dry-run", nullptr, nullptr, valueFlag, false, "Build",
     "print what would be packed and what the patterns\nleft out, and write nothing"},
    {"--json", nullptr, nullptr, valueFlag, true, "Build",
     "print the result as one JSON document (a pack,\n--dry-run, --list, --verify)"},
    {"--depfile", nullptr, "FILE", valuePath, true, "Build",
     "write a Makefile dependency file: the output,\nthen every file and folder read"},
    {"--emit-attached-data", nullptr, "FILE", valuePath, true, "Build",
     "also write the attached data to FILE (-o optional)"},
    {"--progress", nullptr, nullptr, valueFlag, true, "Build",
     "progress on standard error even when it is not a\nterminal"},
    {"--quiet", "-q", nullptr, valueFlag, true, "Build", "no progress and no summary (warnings are still\nshown)"},

    {"--list", nullptr, "FILE", valuePath, false, "Inspecting", "the build constants, the build id, every entry\nand every problem of a launcher"},
    {"--verify", nullptr, "FILE", valuePath, false, "Inspecting", "would the launcher work? Decodes it and checks\nevery checksum, every name and the image"},
    {"--extract", nullptr, "FILE DIR", valuePath, false, "Inspecting",
     "unpack a launcher's files into DIR, running nothing"},
    {"--version", nullptr, nullptr, valueFlag, false, "Inspecting",
     "the version of quarlo-pack, alone on the command\nline (also --tool-version)"},
    {"--tool-version", nullptr, nullptr, valueFlag, false, "Inspecting", nullptr},
    {"--notices", nullptr, nullptr, valueFlag, false, "Inspecting", "the notices to ship beside every launcher"},
    {"--help", "-h", nullptr, valueFlag, false, "Inspecting", "this text"},
    {"--man-page", nullptr, nullptr, valueFlag, false, "Inspecting", nullptr},  // the build writes quarlo-pack.1
};

const size_t optionCount = sizeof optionTable / sizeof optionTable[0];

const OptionInfo* findOption(const char* name) {
  for (const OptionInfo& option : optionTable) {
    if (strcmp(option.name, name) == 0 || (option.shortName != nullptr && strcmp(option.shortName, name) == 0)) {
      return &option;
    }
  }
  return nullptr;
}

const OptionInfo* findProjectKey(const char* key) {
  for (const OptionInfo& option : optionTable) {
    if (option.inProjectFile && strcmp(option.name + 2, key) == 0) return &option;
  }
  return nullptr;
}
