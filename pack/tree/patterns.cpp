#include "patterns.h"

#include "../platform/utf.h"

// The glob rules, over folded UTF-16 text:
// - "*" is any run of characters but "/", "?" one character but "/";
// - "[...]" one character of a set, "[!...]" or "[^...]" one outside it, with
//   "a-z" ranges; "\" takes the next character literally;
// - "**/" at the start of a component is zero or more whole folders, a final
//   "/**" everything below; "**" elsewhere is "*".
static bool matchSet(const std::u16string& glob, size_t& at, char16_t unit) {
  size_t i = at + 1;
  bool negated = i < glob.size() && (glob[i] == u'!' || glob[i] == u'^');
  if (negated) i++;
  bool found = false;
  bool first = true;
  for (; i < glob.size() && (first || glob[i] != u']'); first = false) {
    char16_t low = glob[i] == u'\\' && i + 1 < glob.size() ? glob[++i] : glob[i];
    i++;
    char16_t high = low;
    if (i + 1 < glob.size() && glob[i] == u'-' && glob[i + 1] != u']') {
      high = glob[i + 1] == u'\\' && i + 2 < glob.size() ? glob[i + 2] : glob[i + 1];
      i += glob[i + 1] == u'\\' ? 3 : 2;
    }
    if (low <= unit && unit <= high) found = true;
  }
  at = i + 1;  // past "]"; parsePattern refused a set that is not closed
  return found != negated && unit != u'/';
}

static bool matchFrom(const std::u16string& glob, size_t g, const std::u16string& name, size_t n) {
  while (g < glob.size()) {
    char16_t c = glob[g];
    bool componentStart = g == 0 || glob[g - 1] == u'/';
    if (c == u'*' && g + 1 < glob.size() && glob[g + 1] == u'*' && componentStart &&
        (g + 2 == glob.size() || glob[g + 2] == u'/')) {
      if (g + 2 == glob.size()) return n < name.size();  // "a/**": something below a/
      // "**/": try the rest at this component and after every later "/".
      for (size_t at = n;; at++) {
        if ((at == n || name[at - 1] == u'/') && matchFrom(glob, g + 3, name, at)) return true;
        if (at >= name.size()) return false;
      }
    }
    if (c == u'*') {
      while (g < glob.size() && glob[g] == u'*') g++;
      for (size_t at = n;; at++) {
        if (matchFrom(glob, g, name, at)) return true;
        if (at >= name.size() || name[at] == u'/') return false;
      }
    }
    if (n >= name.size()) return false;
    if (c == u'?') {
      if (name[n] == u'/') return false;
      g++, n++;
    } else if (c == u'[') {
      if (!matchSet(glob, g, name[n])) return false;
      n++;
    } else {
      if (c == u'\\' && g + 1 < glob.size()) c = glob[++g];
      if (c != name[n]) return false;
      g++, n++;
    }
  }
  return n == name.size();
}

static bool setIsClosed(const std::u16string& glob, size_t at) {
  size_t i = at + 1;
  if (i < glob.size() && (glob[i] == u'!' || glob[i] == u'^')) i++;
  for (bool first = true; i < glob.size(); i++, first = false) {
    if (glob[i] == u'\\') i++;
    else if (glob[i] == u']' && !first) return true;
  }
  return false;
}

std::string parsePattern(const std::string& text, bool include, Pattern& pattern) {
  pattern = Pattern();
  pattern.text = include ? "!" + text : text;
  std::u16string glob;
  if (!decodeUtf8(text, glob)) return "not valid UTF-8";
  if (!include && !glob.empty() && glob[0] == u'!') {
    pattern.include = true;
    glob.erase(0, 1);
  } else {
    pattern.include = include;
    if (!glob.empty() && glob[0] == u'\\' && glob.size() > 1 && glob[1] == u'!') glob.erase(0, 1);
  }
  if (glob.size() > 1 && glob.back() == u'/') {
    pattern.foldersOnly = true;
    glob.pop_back();
  }
  if (glob.empty() || glob == u"/") return "matches nothing (an empty pattern)";
  if (glob.find(u"//") != std::u16string::npos) return "holds an empty component (\"//\")";
  for (size_t i = 0; i < glob.size(); i++) {
    if (glob[i] == u'\\') i++;
    else if (glob[i] == u'[' && !setIsClosed(glob, i)) return "a \"[\" without its \"]\" (write \\[ for the character)";
  }
  // A "/" at the start or inside anchors the pattern at the folder's top;
  // without one it matches a name at any depth.
  if (glob[0] == u'/') glob.erase(0, 1);
  else if (glob.find(u'/') == std::u16string::npos) glob = u"**/" + glob;
  pattern.glob = foldText(glob);
  return "";
}

int decidingPattern(const std::vector<Pattern>& patterns, const std::u16string& relative, bool isFolder) {
  std::u16string folded = foldText(relative);
  for (size_t i = patterns.size(); i-- > 0;) {
    if (patterns[i].foldersOnly && !isFolder) continue;
    if (matchFrom(patterns[i].glob, 0, folded, 0)) return (int)i;
  }
  return -1;
}

bool isLeftOut(const std::vector<Pattern>& patterns, const std::u16string& relative, bool isFolder) {
  int deciding = decidingPattern(patterns, relative, isFolder);
  return deciding >= 0 && !patterns[deciding].include;
}
