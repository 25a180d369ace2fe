#include "patterns.h"

#include "../platform/utf.h"

// The glob rules, over folded UTF-16 text:
// - "*" is any run of characters but "/", "?" one character but "/";
// - "[...]" one character of a set, "[!...]" or "[^...]" one outside it, with
//   "a-z" ranges; a "]" first in the set is one of its characters;
// - "**/" at the start of a component is zero or more whole folders (a run
//   of them is one), a final "/**" everything below; "**" elsewhere is "*".

static bool setIsClosed(const std::u16string& glob, size_t at) {
  size_t i = at + 1;
  if (i < glob.size() && (glob[i] == u'!' || glob[i] == u'^')) i++;
  for (bool first = true; i < glob.size(); i++, first = false) {
    if (glob[i] == u']' && !first) return true;
  }
  return false;
}

// The set that starts at glob[at], which setIsClosed found closed; `at` moves past its "]".
static PatternStep readSet(const std::u16string& glob, size_t& at) {
  PatternStep step;
  step.kind = PatternStep::set;
  size_t i = at + 1;
  step.negated = i < glob.size() && (glob[i] == u'!' || glob[i] == u'^');
  if (step.negated) i++;
  for (bool first = true; i < glob.size() && (first || glob[i] != u']'); first = false) {
    char16_t low = glob[i++], high = low;
    if (i + 1 < glob.size() && glob[i] == u'-' && glob[i + 1] != u']') {
      high = glob[i + 1];
      i += 2;
    }
    step.ranges.push_back(low);
    step.ranges.push_back(high);
  }
  at = i + 1;
  return step;
}

static std::vector<PatternStep> stepsOf(const std::u16string& glob) {
  std::vector<PatternStep> steps;
  auto last = [&](PatternStep::Kind kind) { return !steps.empty() && steps.back().kind == kind; };
  for (size_t g = 0; g < glob.size();) {
    bool componentStart = g == 0 || glob[g - 1] == u'/';
    bool twoStars = glob[g] == u'*' && g + 1 < glob.size() && glob[g + 1] == u'*';
    PatternStep step;
    if (twoStars && componentStart && g + 2 == glob.size()) {
      step.kind = PatternStep::below;
      g += 2;
    } else if (twoStars && componentStart && glob[g + 2] == u'/') {
      g += 3;
      if (last(PatternStep::folders)) continue;  // "**/**/" is "**/"
      step.kind = PatternStep::folders;
    } else if (glob[g] == u'*') {
      while (g < glob.size() && glob[g] == u'*') g++;
      step.kind = PatternStep::anyRun;
    } else if (glob[g] == u'?') {
      step.kind = PatternStep::oneCharacter;
      g++;
    } else if (glob[g] == u'[') {
      step = readSet(glob, g);
    } else {
      step.unit = glob[g++];
    }
    steps.push_back(step);
  }
  return steps;
}

std::string parsePattern(const std::string& text, bool include, Pattern& pattern) {
  pattern = Pattern();
  pattern.text = include ? "!" + text : text;
  std::u16string glob;
  if (!decodeUtf8(text, glob)) return "not valid UTF-8";
  for (char16_t& unit : glob) unit = unit == u'\\' ? u'/' : unit;
  if (!include && !glob.empty() && glob[0] == u'!') {
    pattern.include = true;
    glob.erase(0, 1);
  } else {
    pattern.include = include;
  }
  if (glob.size() > 1 && glob.back() == u'/') {
    pattern.foldersOnly = true;
    glob.pop_back();
  }
  if (glob.empty() || glob == u"/") return "matches nothing (an empty pattern)";
  if (glob.find(u"//") != std::u16string::npos) return "holds an empty component (\"//\")";
  for (size_t i = 0; i < glob.size(); i++) {
    if (glob[i] == u'[' && !setIsClosed(glob, i)) return "a \"[\" without its \"]\" (write [[] for the character)";
  }
  // A "/" at the start or inside anchors the pattern at the folder's top;
  // without one it matches a name at any depth.
  if (glob[0] == u'/') glob.erase(0, 1);
  else if (glob.find(u'/') == std::u16string::npos) glob = u"**/" + glob;
  pattern.steps = stepsOf(foldText(glob));
  return "";
}

static bool inSet(const PatternStep& step, char16_t unit) {
  bool found = false;
  for (size_t i = 0; i + 1 < step.ranges.size(); i += 2) {
    if (step.ranges[i] <= unit && unit <= step.ranges[i + 1]) found = true;
  }
  return found != step.negated && unit != u'/';
}

// The states of a match: "before step i" is 2i, "inside step i" (a folder of
// "**/", the run of a final "/**") is 2i + 1, the end is 2n. What a "*" or a
// "**/" may also skip is added in one pass, since it only ever leads forward.
static void addSkips(const std::vector<PatternStep>& steps, std::vector<char>& states) {
  for (size_t i = 0; i < steps.size(); i++) {
    bool skippable = steps[i].kind == PatternStep::anyRun || steps[i].kind == PatternStep::folders;
    if (states[2 * i] && skippable) states[2 * i + 2] = 1;
  }
}

static bool matchesFolded(const std::vector<PatternStep>& steps, const std::u16string& name) {
  const size_t end = 2 * steps.size();
  std::vector<char> now(end + 1, 0), next(end + 1, 0);
  now[0] = 1;
  addSkips(steps, now);
  for (char16_t unit : name) {
    bool alive = false;
    std::fill(next.begin(), next.end(), 0);
    for (size_t state = 0; state < end; state++) {
      if (!now[state]) continue;
      const PatternStep& step = steps[state / 2];
      size_t before = state & ~(size_t)1, after = before + 2;
      bool inside = state & 1;
      size_t to = end + 1;  // none
      switch (step.kind) {
        case PatternStep::character: to = unit == step.unit ? after : to; break;
        case PatternStep::oneCharacter: to = unit != u'/' ? after : to; break;
        case PatternStep::set: to = inSet(step, unit) ? after : to; break;
        case PatternStep::anyRun: to = unit != u'/' ? before : to; break;
        case PatternStep::folders: to = unit != u'/' ? before + 1 : (inside ? before : to); break;
        case PatternStep::below: to = before + 1; break;
      }
      if (to <= end) next[to] = 1, alive = true;
    }
    if (!alive) return false;
    addSkips(steps, next);
    now.swap(next);
  }
  bool below = !steps.empty() && steps.back().kind == PatternStep::below;
  return now[end] || (below && now[end - 1]);
}

bool patternMatches(const Pattern& pattern, const std::u16string& relative, bool isFolder) {
  return (isFolder || !pattern.foldersOnly) && matchesFolded(pattern.steps, foldText(relative));
}

int decidingPattern(const std::vector<Pattern>& patterns, const std::u16string& relative, bool isFolder) {
  std::u16string folded = foldText(relative);
  for (size_t i = patterns.size(); i-- > 0;) {
    if (patterns[i].foldersOnly && !isFolder) continue;
    if (matchesFolded(patterns[i].steps, folded)) return (int)i;
  }
  return -1;
}

bool isLeftOut(const std::vector<Pattern>& patterns, const std::u16string& relative, bool isFolder) {
  int deciding = decidingPattern(patterns, relative, isFolder);
  return deciding >= 0 && !patterns[deciding].include;
}
