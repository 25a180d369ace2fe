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
extern const char* const helpClosing[];
extern const size_t helpClosingCount;

void printHelp();
void printToolVersion();
// The manual page quarlo-pack(1), in roff, from the same text.
void printManPage();
