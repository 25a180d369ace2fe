// The text of --help, --tool-version and the manual page, from one table of
// options (option_table.h) and the prose below.
#pragma once

#include <stddef.h>

// The usage lines, without "usage: ".
extern const char* const helpUsage[];
extern const size_t helpUsageCount;
// The paragraphs before the options and after them, lines separated by "\n".
extern const char* const helpDescription[];
extern const size_t helpDescriptionCount;
// The tokens of --spec (names without braces) and a few commands, for the
// manual page and docs/options.md.
struct HelpToken {
  const char* name;
  const char* meaning;
};
struct HelpExample {
  const char* what;
  const char* command;  // lines separated by "\n", each but the last ending in a backslash
};
extern const char* const helpTokensIntro;
extern const HelpToken helpTokens[];
extern const size_t helpTokenCount;
extern const HelpExample helpExamples[];
extern const size_t helpExampleCount;
extern const char* const helpClosing[];
extern const size_t helpClosingCount;

void printHelp();
void printToolVersion();
// The manual page quarlo-pack(1), in roff, from the same text.
void printManPage();
