#include "help.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "../base/standard.h"
#include "../base/tool_version.h"
#include "../settings/option_table.h"

const char* const helpUsage[] = {
    "quarlo-pack APP_DIR --main REL_PATH -o OUT.exe [options]",
    "quarlo-pack --config quarlo.toml [options]",
    "quarlo-pack --attached-data FILE -o OUT.exe [options]",
    "quarlo-pack --list OUT.exe | --verify OUT.exe | --extract OUT.exe DIR",
};
const size_t helpUsageCount = sizeof helpUsage / sizeof helpUsage[0];

const char* const helpDescription[] = {
    "Packs the files of APP_DIR into one Windows launcher. At its start the launcher\n"
    "unpacks them into a per-user cache folder and runs REL_PATH with its own\n"
    "arguments, waits for it and exits with its exit code.",

    "The main executable REL_PATH (with / or \\) leads the stream; then each folder's\n"
    "files before its subfolders, in ascending order of UTF-16 code units. Symbolic\n"
    "links inside APP_DIR are followed; one that leads out of it is an error.\n"
    "Empty folders carry nothing: the launcher creates only folders that hold files;\n"
    "the summary names them.",

    "Checks: REL_PATH must be a Windows program for x64 or x86 (GUI or console; not\n"
    "a DLL); the spec must expand to a full path of valid folder names, with known\n"
    "tokens; every name must be one Windows accepts, --attached-data's too. Every\n"
    "problem is reported at once and nothing is written; an option of one value\n"
    "given twice on the command line is an error. Warnings: a manifest that\n"
    "asks for elevation (the launcher cannot start it: error 740), and a path past\n"
    "259 characters under a typical cache folder (the spec expanded for a user name\n"
    "of 20 characters, C:\\Users\\<user>\\AppData\\Local, {PROGRAM_DIR} that\n"
    "profile's Downloads folder).",

    "The launcher's looks (icon, company, product, description, version and\n"
    "copyright) default to the main program's own: its first icon group and the\n"
    "texts of its version resource; without them, the built-in ones below.",

    "Patterns (--exclude, --include) follow .gitignore: * and ? within a name,\n"
    "[a-z] sets, **/ any folders, a leading / anchors at the folder's top, a\n"
    "trailing / matches folders only, ! packs after all; the last match decides.\n"
    "Names are relative to APP_DIR with / (\\ is / too), compared without regard\n"
    "to case; write a character patterns read specially as a set of one ([[]). A\n"
    "folder left out is not read, so nothing below it can be packed after all\n"
    "(exclude dir/* and include dir/keep instead); a pattern that matches no name,\n"
    "or an include inside such a folder, is warned about. The main program cannot\n"
    "be left out.",

    "Project file: --config FILE reads a TOML file whose keys are the long option\n"
    "names without \"--\" (output = \"App.exe\", level = 19, exclude = [\"*.pdb\"]);\n"
    "its paths are relative to its own folder, and the command line overrides it.",
};
const size_t helpDescriptionCount = sizeof helpDescription / sizeof helpDescription[0];

const char* const helpTokensIntro =
    "The --spec template is literal text with tokens in braces, whose names are\n"
    "matched without regard to case; it must expand to a full path. The folder\n"
    "tokens end without a backslash, so {TEMP}\\app holds one there.";

// The launcher's tokens (run/spec_tokens.h) and the packer's own {BUILD_ID}.
const HelpToken helpTokens[] = {
    {"CACHE_DIR", "the user's local application-data folder (%LOCALAPPDATA%)"},
    {"HOME", "the user's profile folder"},
    {"TEMP", "the temporary-files folder"},
    {"PROGRAM", "the launcher's full path"},
    {"PROGRAM_BASE", "the launcher's full path without .exe"},
    {"PROGRAM_DIR", "the launcher's folder"},
    {"COMPANY", "the company of the version resource"},
    {"PRODUCT", "the product of the version resource"},
    {"VERSION", "the version, A.B.C.D"},
    {"FILE_VERSION", "the version, as {VERSION}"},
    {"PRODUCT_VERSION", "the version, as {VERSION}"},
    {"PID", "the launcher's process id"},
    {"TIME", "the start time, a count of 100 ns since 1601 (a FILETIME)"},
    {"TIME_US", "the microseconds of the start time, six digits"},
    {"RANDOM", "11 random base64url characters, made once per run"},
    {"BUILD_ID", "the build id, 10 characters named by the packed files; the\n"
                 "packer puts it in, and the launcher never sees the token"},
};
const size_t helpTokenCount = sizeof helpTokens / sizeof helpTokens[0];

const HelpExample helpExamples[] = {
    {"Pack a folder; the launcher takes its looks from the main program:",
     "quarlo-pack dist --main MyApp.exe -o MyApp.exe"},
    {"Pack with the names and the version given:",
     "quarlo-pack dist --main MyApp.exe -o MyApp-2.1.exe \\\n"
     "    --company \"Example Co\" --product \"My App\" --app-version 2.1.0.0"},
    {"Pack from a project file, with one of its settings overridden:",
     "quarlo-pack --config quarlo.toml --app-version 2.1.1.0"},
    {"Show what would be packed, and write nothing:", "quarlo-pack --config quarlo.toml --dry-run"},
    {"Check a launcher without running it:", "quarlo-pack --verify MyApp.exe"},
    {"The launcher's SHA-256 from the JSON result:",
     "quarlo-pack --config quarlo.toml --json | jq -r .output.sha256"},
};
const size_t helpExampleCount = sizeof helpExamples / sizeof helpExamples[0];

const char* const helpClosing[] = {
    "A long option takes its value after a blank or after = (--level=12).",
    "Results go to standard output, progress and warnings to standard error;\n"
    "progress only on a terminal unless --progress asks for it. The launcher\n"
    "images, the default icon and the manifest are built into quarlo-pack:\n"
    "packing runs no other program. The same bytes come out whatever --threads is.",
    "Exit codes: 0 done, 1 bad input (for --list, --verify and --extract a file\n"
    "that cannot be read), 2 a failing system or a problem they find in the\n"
    "launcher (a damaged one, or a file that is no launcher).",
};
const size_t helpClosingCount = sizeof helpClosing / sizeof helpClosing[0];

// "  -o, --output OUT.exe": the left column of a help line.
static std::string optionTitle(const OptionInfo& option) {
  std::string title = option.shortName != nullptr ? std::string(option.shortName) + ", " : "";
  title += option.name;
  if (option.argument != nullptr) title += std::string(" ") + option.argument;
  return title;
}

void printHelp() {
  for (size_t i = 0; i < helpUsageCount; i++) printOut("%s%s\n", i == 0 ? "usage: " : "       ", helpUsage[i]);
  for (size_t i = 0; i < helpDescriptionCount; i++) printOut("\n%s\n", helpDescription[i]);
  const int column = 28;
  const char* section = "";
  for (size_t i = 0; i < optionCount; i++) {
    const OptionInfo& option = optionTable[i];
    if (option.help == nullptr) continue;
    if (strcmp(section, option.section) != 0) printOut("\n%s:\n", section = option.section);
    std::string title = "  " + optionTitle(option);
    if ((int)title.size() >= column) title += "\n" + std::string(column, ' ');
    else title += std::string(column - title.size(), ' ');
    std::string text = option.help;
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += column + 1) {
      text.insert(at + 1, std::string(column, ' '));
    }
    printOut("%s%s\n", title.c_str(), text.c_str());
  }
  for (size_t i = 0; i < helpClosingCount; i++) printOut("\n%s\n", helpClosing[i]);
}

void printToolVersion() { printOut("quarlo-pack %s\n", toolVersion); }

// Text for roff: "\" as "\e", "-" as "\-", a line that starts with "." or "'"
// guarded by "\&"; lines joined into one paragraph.
static std::string roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    lineStart = false;
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else if (c == '\n') out += ' ';
    else out += c;
  }
  return out;
}

void printManPage() {
  printOut(".TH QUARLO-PACK 1 \"\" \"quarlo-pack %s\" \"User Commands\"\n", toolVersion);
  printOut(".SH NAME\nquarlo\\-pack \\- pack a Windows application folder into one launcher\n");
  printOut(".SH SYNOPSIS\n");
  for (size_t i = 0; i < helpUsageCount; i++) printOut("%s%s\n", i ? ".br\n" : "", roff(helpUsage[i]).c_str());
  printOut(".SH DESCRIPTION\n");
  for (size_t i = 0; i < helpDescriptionCount; i++) printOut("%s%s\n", i ? ".PP\n" : "", roff(helpDescription[i]).c_str());
  printOut(".SH OPTIONS\n");
  const char* section = "";
  for (size_t i = 0; i < optionCount; i++) {
    const OptionInfo& option = optionTable[i];
    if (option.help == nullptr) continue;
    if (strcmp(section, option.section) != 0) printOut(".SS %s\n", roff(section = option.section).c_str());
    printOut(".TP\n\\fB%s\\fR", roff(option.shortName != nullptr ? std::string(option.shortName) + ", " + option.name
                                                               : std::string(option.name)).c_str());
    if (option.argument != nullptr) printOut(" \\fI%s\\fR", roff(option.argument).c_str());
    printOut("\n%s\n", roff(option.help).c_str());
  }
  printOut(".SH TEMPLATE TOKENS\n%s\n", roff(helpTokensIntro).c_str());
  for (size_t i = 0; i < helpTokenCount; i++) {
    printOut(".TP\n\\fB{%s}\\fR\n%s\n", roff(helpTokens[i].name).c_str(), roff(helpTokens[i].meaning).c_str());
  }
  printOut(".SH NOTES\n");
  for (size_t i = 0; i < helpClosingCount; i++) printOut("%s%s\n", i ? ".PP\n" : "", roff(helpClosing[i]).c_str());
  printOut(".SH EXAMPLES\n");
  for (size_t i = 0; i < helpExampleCount; i++) {
    printOut("%s%s\n.PP\n.RS 4\n.nf\n", i ? ".PP\n" : "", roff(helpExamples[i].what).c_str());
    // One roff line per line of the command: .nf keeps them as they are.
    std::string command = helpExamples[i].command;
    for (size_t start = 0, end; start <= command.size(); start = end + 1) {
      end = command.find('\n', start);
      if (end == std::string::npos) end = command.size();
      printOut("%s\n", roff(command.substr(start, end - start)).c_str());
    }
    printOut(".fi\n.RE\n");
  }
}
