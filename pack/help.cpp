#include "help.h"

#include <stdio.h>
#include <unistd.h>

#include <string>

#include "link.h"

const char* const toolVersion = "1.0.0";

void printHelp() {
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
      "Empty folders carry nothing: the launcher creates only folders that hold files;\n"
      "the summary names them.\n"
      "\n"
      "Checks: REL_PATH must be a Windows program for x64 or x86 (GUI or console; not\n"
      "a DLL); the spec must expand to a full path of valid folder names, with known\n"
      "tokens; every name must be one Windows accepts, --attached-data's too. Every\n"
      "problem is reported at once and nothing is written. Warnings: a manifest that\n"
      "asks for elevation (the launcher cannot start it: error 740), and a path past\n"
      "259 characters under a typical cache folder, C:\\Users\\<a 20-character user\n"
      "name>\\AppData\\Local (the spec expanded with that profile, {PROGRAM_DIR} its\n"
      "Downloads folder).\n"
      "\n"
      "Launcher:\n"
      "  -o, --output OUT.exe      the launcher to write (replaced only when complete)\n"
      "  --spec TEMPLATE           the target folder, default\n"
      "                            {CACHE_DIR}\\<company>\\<product>\\<version>\n"
      "  --company NAME            default \"Quarlo\"\n"
      "  --product NAME            default: OUT.exe's base name\n"
      "  --version A.B.C.D         four numbers of 0 to 65535, default 1.0.0.0\n"
      "  --icon FILE.ico           default: the project's default.ico\n"
      "  --copyright TEXT          LegalCopyright of the version resource\n"
      "  --original-filename NAME  default: OUT.exe's file name\n"
      "  --internal-name NAME      default: OUT.exe's file name without .exe\n"
      "  --console                 console subsystem instead of GUI\n"
      "\n"
      "Compression (one zstd frame; the same bytes whatever --threads is):\n"
      "  --level N                 1 to 22, default 19\n"
      "  --window-log N            10 to 27, default 24; a smaller stream gets the\n"
      "                            smallest window that holds it\n"
      "  --threads N               compression threads, default: one per core\n"
      "\n"
      "Other:\n"
      "  --attached-data FILE      link around a prepared attached-data block, byte for\n"
      "                            byte, in place of APP_DIR and --main (its entry\n"
      "                            names are checked)\n"
      "  --emit-attached-data FILE also write the attached data to FILE (-o optional)\n"
      "  --list FILE               the build constants and every entry of a launcher\n"
      "  --verify FILE             decode a launcher and check every checksum\n"
      "  --extract FILE DIR        unpack a launcher's files into DIR, running nothing\n"
      "  -q, --quiet               no progress and no summary\n"
      "  --tool-version            the version of quarlo-pack and its folders\n"
      "                            (--version sets the launcher's version)\n"
      "  -h, --help                this text\n"
      "\n"
      "Environment: QUARLO_RUNTIME, the folder with libquarlo-launcher.a and libzstd.a;\n"
      "QUARLO_DATA, the folder with default.ico and manifest.xml; QUARLO_MINGW_CC,\n"
      "QUARLO_MINGW_CXX and QUARLO_MINGW_WINDRES, the MinGW-w64 tools to link with.\n"
      "Exit codes: 0 done, 1 bad input or a damaged launcher, 2 a failing tool or system.\n");
}

void printToolVersion() {
  std::string runtime = runtimeFolder();
  std::string data = dataFolder();
  bool runtimeFound = access((runtime + "/libquarlo-launcher.a").c_str(), R_OK) == 0 &&
                      access((runtime + "/libzstd.a").c_str(), R_OK) == 0;
  printf("quarlo-pack %s\n", toolVersion);
  printf("runtime: %s (%s)\n", runtime.c_str(), runtimeFound ? "found" : "missing");
  printf("data: %s\n", data.c_str());
}
