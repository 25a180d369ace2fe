// docs/options.md: every option in Markdown, from the option table and the
// prose of --help, as the manual page is, so that the three never disagree.
#pragma once

// Prints the page on standard output.
void printOptionsDoc();
