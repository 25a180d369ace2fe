// Include and exclude patterns with the rules of .gitignore, matched against
// names relative to the application folder with "/" between components, and
// without regard to case on every host: the files land on Windows, so every
// packer must leave out the same ones.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

struct Pattern {
  std::string text;        // as given, for messages ("!" in front for --include)
  std::u16string glob;     // folded, anchored at the folder's top, no trailing "/"
  bool include = false;    // "!" or --include: the name is packed after all
  bool foldersOnly = false;  // a trailing "/"
};

// Reads one pattern; `include` is --include's form (as a leading "!").
// Returns the reason it is unusable, or "".
std::string parsePattern(const std::string& text, bool include, Pattern& pattern);

// The index of the last pattern that matches `relative` ("a/b.txt"), or -1.
// The last match decides: the name is left out when that pattern excludes.
int decidingPattern(const std::vector<Pattern>& patterns, const std::u16string& relative, bool isFolder);

// True when `relative` is left out by the patterns.
bool isLeftOut(const std::vector<Pattern>& patterns, const std::u16string& relative, bool isFolder);
