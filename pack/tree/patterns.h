// Include and exclude patterns with the rules of .gitignore, matched against
// names relative to the application folder with "/" between components, and
// without regard to case on every host: the files land on Windows, so every
// packer must leave out the same ones. "\" is a separator too, as in every
// name a listing shows (a Windows name cannot hold one).
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

// One step of a pattern, made when it is read: a character, "?", a set, "*",
// "**/" (zero or more whole folders) or a final "/**" (everything below).
struct PatternStep {
  enum Kind { character, oneCharacter, set, anyRun, folders, below } kind = character;
  char16_t unit = 0;      // a character's, folded
  bool negated = false;   // a set's "[!...]" or "[^...]"
  std::u16string ranges;  // a set's pairs of first and last unit, folded
};

struct Pattern {
  std::string text;        // as given, for messages ("!" in front for --include)
  std::string given;       // the option or the project file's line and the value, for warnings
  std::vector<PatternStep> steps;  // anchored at the folder's top, no trailing "/"
  bool include = false;    // "!" or --include: the name is packed after all
  bool foldersOnly = false;  // a trailing "/"
};

// Reads one pattern; `include` is --include's form (as a leading "!").
// Returns the reason it is unusable, or "".
std::string parsePattern(const std::string& text, bool include, Pattern& pattern);

// Whether the pattern matches `relative` ("a/b.txt"), a folder's name when
// `isFolder`. In time linear in the name's length whatever the pattern: every
// way the pattern can have gone so far is followed at once, one character of
// the name at a time, so nothing is tried twice.
bool patternMatches(const Pattern& pattern, const std::u16string& relative, bool isFolder);

// The index of the last pattern that matches `relative` ("a/b.txt"), or -1.
// The last match decides: the name is left out when that pattern excludes.
int decidingPattern(const std::vector<Pattern>& patterns, const std::u16string& relative, bool isFolder);

// True when `relative` is left out by the patterns.
bool isLeftOut(const std::vector<Pattern>& patterns, const std::u16string& relative, bool isFolder);
