/*
 * Holds the tool's version and prints the two texts that need no input, the usage and the version
 * line. Both go to standard output and return, which leaves the exit code to the caller.
 */
#include "help.h"

#include <stdio.h>

// A const at this level is private to its file in C++ unless an extern declaration comes before
// it, so one has to be visible here for other files to link to the name.
const char* const toolVersion = "1.0.0";

// The defaults, ranges and exit codes in the text are written out by hand and not taken from the
// code that applies them, so a change there has to be repeated here.
void printHelp() {
  // The whole text is printf's format string: a percent sign in it would have to be doubled, and a
  // backslash is written twice to print once. The pieces join into one string, so each line needs
  // its own \n. Descriptions start after 28 characters, which leaves a single space behind the
  // longest option, --emit-attached-data FILE.
  printf(
      "usage: quarlo-pack APP_DIR --main REL_PATH -o OUT.exe [options]\n"
      "       quarlo-pack --attached-data FILE -o OUT.exe [options]\n"
      "       quarlo-pack --list OUT.exe | --verify OUT.exe | --extract OUT.exe DIR\n"
      "\n"
      "Packs the files of APP_DIR into one Windows launcher. At its start the launcher\n"
      "unpacks them into a per-user cache folder and runs REL_PATH with its own\n"
      "arguments, waits for it and exits with its exit code.\n"
      "\n"
      "The main executable REL_PATH (with / or \\) leads the stream; then each folder's\n"
      "files before its subfolders, in ascending order of UTF-16 code units. Symbolic\n"
      "links inside APP_DIR are followed; one that leads out of it is an error.\n"
      "Empty folders carry nothing: the launcher creates only folders that hold files.\n"
      "\n"
      "Launcher:\n"
      "  -o, --output OUT.exe      the launcher to write (replaced only when complete)\n"
      "  --spec TEMPLATE           the target folder, default\n"
      "                            {CACHE_DIR}\\<company>\\<product>\\<version>\n"
      "  --company NAME            default \"Quarlo\"\n"
      "  --product NAME            default: OUT.exe's base name\n"
      "  --app-version A.B.C.D     four numbers of 0 to 65535, default 1.0.0.0\n"
      "                            (--version A.B.C.D still works)\n"
      "  --icon FILE.ico           default: Quarlo's own icon\n"
      "  --copyright TEXT          LegalCopyright of the version resource\n"
      "  --original-filename NAME  default: OUT.exe's file name\n"
      "  --internal-name NAME      default: OUT.exe's file name without .exe\n"
      "  --console, --gui          the launcher's subsystem; default: the main\n"
      "                            program's own (GUI for a program that is not a PE)\n"
      "\n"
      "Compression (one zstd frame; the same bytes whatever --threads is):\n"
      "  --level N                 1 to 22, default 19\n"
      "  --window-log N            10 to 27, default 24; a smaller stream gets the\n"
      "                            smallest window that holds it\n"
      "  --threads N               compression threads, default: one per core\n"
      "\n"
      "Other:\n"
      "  --attached-data FILE      place a prepared attached-data block, byte for\n"
      "                            byte, in place of APP_DIR and --main\n"
      "  --emit-attached-data FILE also write the attached data to FILE (-o optional)\n"
      "  --list FILE               the build constants and every entry of a launcher\n"
      "  --verify FILE             decode a launcher and check every checksum\n"
      "  --extract FILE DIR        unpack a launcher's files into DIR, running nothing\n"
      "  -q, --quiet               no progress and no summary\n"
      "  --version                 the version of quarlo-pack (also --tool-version)\n"
      "  -h, --help                this text\n"
      "\n"
      "The launcher images, the default icon and the manifest are built into\n"
      "quarlo-pack: packing runs no other program.\n"
      "Exit codes: 0 done, 1 bad input or a damaged launcher, 2 a failing system.\n");
}

void printToolVersion() { printf("quarlo-pack %s\n", toolVersion); }
