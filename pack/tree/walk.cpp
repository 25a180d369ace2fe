#include "walk.h"

#include <errno.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>

#include "../base/error.h"
#include "../base/paths.h"
#include "../base/standard.h"
#include "../platform/utf.h"
#include "names.h"

namespace {

enum Kind { kindFile, kindFolder };

// One folder entry as describeChild saw it. Disk paths are built from `bytes`, stream names and
// pattern names from `name`, so a name that does not decode can still be opened and walked.
struct Child {
  std::string bytes;  // the name as the folder holds it
  std::u16string name;
  Kind kind = kindFile;
  std::string realPath;  // folders only: where a link leads
  uint64_t size = 0;
  bool undecodable = false;  // not UTF-8: `name` is only a stand-in
};

struct Walk {
  std::string realRoot;
  std::string shownRoot;
  std::u16string mainName;
  std::vector<std::string> realStack;  // the folders being walked, to catch link loops
  const std::vector<Pattern>* patterns = nullptr;
  std::vector<bool> matched;      // by pattern: it matched a name, in a folder walked or left out
  std::vector<bool> warnedBelow;  // by pattern: an include's warning of a folder left out was given
  Collection* collection = nullptr;
  void problem(const std::string& line) { collection->problems.push_back(line); }
};

}  // namespace

// Adds no second slash after a folder that ends in one, so "/" and "a" give "/a"; an empty folder
// gives the bare name.
static std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// True when `realPath` is `realFolder` or lies below it, both with links resolved.
static bool liesWithin(const std::string& realPath, const std::string& realFolder) {
  if (realFolder == "/") return true;
  return realPath == realFolder || realPath.compare(0, realFolder.size() + 1, realFolder + "/") == 0;
}

bool isInsideFolder(const std::string& path, const std::string& folder) {
  std::string realFolder = realPathOf(folder);
  if (realFolder.empty()) return false;
  std::string base = nameOf(path);
  std::string realParent = realPathOf(folderOf(path));
  if (realParent.empty()) return false;
  return liesWithin(joinPath(realParent, base), realFolder);
}

// Classifies one folder entry, following a symbolic link when it stays inside.
// A bad name is a problem but the entry is still walked, so that what lies
// below it is checked too; false for an entry that cannot be packed at all.
static bool describeChild(Walk& walk, const std::string& diskPath, const std::string& shownPath,
                          const std::string& bytes, Child& child) {
  child.bytes = bytes;
  if (!decodeUtf8(bytes, child.name)) {
    walk.problem(describeBytes(shownPath) + ": the name is not valid UTF-8");
    child.name = toUtf16(bytes);
    child.undecodable = true;
  } else {
    std::string reason = checkComponent(child.name);
    if (!reason.empty()) walk.problem(describeBytes(shownPath) + ": " + reason);
  }

  FileStatus info;
  if (!statusOf(diskPath, false, info)) return walk.problem(shownPath + ": " + strerror(errno)), false;
  bool isLink = info.isLink;
  if (isLink) {
    std::string target = realPathOf(diskPath);
    if (target.empty()) {
      return walk.problem(shownPath + ": the symbolic link leads nowhere (" + strerror(errno) + ")"), false;
    }
    if (!liesWithin(target, walk.realRoot)) {
      walk.problem(shownPath + ": the symbolic link leads out of " + walk.shownRoot + " (to " + target + ")");
      return false;
    }
    if (!statusOf(diskPath, true, info)) return walk.problem(shownPath + ": " + strerror(errno)), false;
    child.realPath = target;
  } else {
    child.realPath = diskPath;
  }
  if (info.isFile) {
    child.kind = kindFile;
    child.size = info.size;
  } else if (info.isFolder) {
    child.kind = kindFolder;
    if (!isLink && child.realPath == diskPath) child.realPath = realPathOf(diskPath);
  } else {
    return walk.problem(shownPath + ": not a regular file or folder"), false;
  }
  return true;
}

// Sorting by folded name brings equal names together, so comparing neighbours is enough. Three
// names that fold alike give two problems, one for each neighbouring pair. Undecodable names are
// left out, as their converted text could match another name by accident.
static void findCaseTwins(Walk& walk, const std::vector<Child>& children, const std::string& shownFolder) {
  std::vector<std::pair<std::u16string, size_t>> folded;
  for (size_t i = 0; i < children.size(); i++) {
    if (!children[i].undecodable) folded.push_back({foldText(children[i].name), i});
  }
  std::sort(folded.begin(), folded.end());
  for (size_t i = 1; i < folded.size(); i++) {
    if (folded[i].first != folded[i - 1].first) continue;
    // Named in code-unit order, so the message does not depend on the folder's order.
    const Child& first = children[folded[i - 1].second];
    const Child& second = children[folded[i].second];
    const Child& one = first.name < second.name ? first : second;
    const Child& two = first.name < second.name ? second : first;
    walk.problem(joinPath(shownFolder, one.bytes) + " and " + two.bytes +
                 ": the names differ only in case, which Windows does not tell apart");
  }
}

static std::string nameTooLong(const Entry& entry) {
  return entry.shownPath + ": the name is " + std::to_string(entry.name.size()) +
         " UTF-16 units long; the launcher takes at most " + std::to_string(longestEntryName);
}

// Marks the patterns that match a name, for the warning about those that match none.
static void notePatternMatches(Walk& walk, const std::u16string& name, bool isFolder) {
  for (size_t i = 0; i < walk.patterns->size(); i++) {
    if (!walk.matched[i] && patternMatches((*walk.patterns)[i], name, isFolder)) walk.matched[i] = true;
  }
}

// The files and bytes below a folder that a pattern left out; links are not
// followed. An include that would take one of its names is warned about:
// what a folder left out holds is never read, whatever comes after.
static void countFolder(Walk& walk, const std::string& diskFolder, const std::u16string& name, const LeftOut& folder,
                        LeftOut& leftOut) {
  std::vector<std::string> items;
  listFolder(diskFolder, items);
  std::sort(items.begin(), items.end());
  for (const std::string& item : items) {
    FileStatus info;
    std::string path = joinPath(diskFolder, item);
    if (!statusOf(path, false, info)) continue;
    std::u16string inner;
    bool decoded = decodeUtf8(item, inner);
    inner = name + u"/" + (decoded ? inner : toUtf16(item));
    if (decoded) {
      notePatternMatches(walk, inner, info.isFolder);
      int deciding = decidingPattern(*walk.patterns, inner, info.isFolder);
      if (deciding >= 0 && (*walk.patterns)[deciding].include && !walk.warnedBelow[deciding]) {
        walk.warnedBelow[deciding] = true;
        warn((*walk.patterns)[deciding].given + ": matches " + toUtf8(inner) + ", inside the folder " + folder.name +
             " that " + (*walk.patterns)[folder.pattern].given +
             " leaves out; a folder left out is not read, so nothing in it is packed");
      }
    }
    if (info.isFolder) countFolder(walk, path, inner, folder, leftOut);
    else if (info.isFile) leftOut.files++, leftOut.bytes += info.size;
  }
}

// A name relative to the folder's top with "/", as the patterns see it.
static std::u16string patternName(const std::u16string& streamName) {
  std::u16string name = streamName;
  std::replace(name.begin(), name.end(), u'\\', u'/');
  return name;
}

static void walkFolder(Walk& walk, const std::string& diskFolder, const std::string& shownFolder,
                       const std::u16string& prefix) {
  std::vector<std::string> items;
  walk.collection->foldersRead.push_back(diskFolder);
  if (!listFolder(diskFolder, items)) {
    walk.problem(shownFolder + ": cannot read the folder: " + strerror(errno));
    if (items.empty()) return;
  }
  // In byte order, so that the problems come in the same order on every file system.
  std::sort(items.begin(), items.end());
  std::vector<Child> children;
  for (const std::string& bytes : items) {
    Child child;
    size_t problemsBefore = walk.collection->problems.size();
    bool usable = describeChild(walk, joinPath(diskFolder, bytes), joinPath(shownFolder, bytes), bytes, child);
    std::u16string name = patternName(prefix + child.name);
    bool isFolder = usable && child.kind == kindFolder;
    if (!child.undecodable) notePatternMatches(walk, name, isFolder);
    int deciding = name == patternName(walk.mainName) ? -1 : decidingPattern(*walk.patterns, name, isFolder);
    if (deciding >= 0 && !(*walk.patterns)[deciding].include) {
      // What is left out is not shipped, so its names are not checked either.
      walk.collection->problems.resize(problemsBefore);
      LeftOut leftOut;
      leftOut.name = toUtf8(name) + (isFolder ? "/" : "");
      leftOut.pattern = (size_t)deciding;
      if (isFolder) countFolder(walk, joinPath(diskFolder, bytes), name, leftOut, leftOut);
      else leftOut.files = usable ? 1 : 0, leftOut.bytes = child.size;
      walk.collection->leftOut.push_back(leftOut);
      continue;
    }
    if (usable) children.push_back(child);
  }
  if (items.empty()) walk.collection->emptyFolders.push_back(shownFolder);

  findCaseTwins(walk, children, shownFolder);
  std::sort(children.begin(), children.end(),
            [](const Child& left, const Child& right) { return left.name < right.name; });

  for (const Child& child : children) {
    if (child.kind != kindFile) continue;
    Entry entry;
    entry.diskPath = joinPath(diskFolder, child.bytes);
    entry.shownPath = joinPath(shownFolder, child.bytes);
    entry.name = prefix + child.name;
    entry.size = child.size;
    if (entry.name.size() > longestEntryName) walk.problem(nameTooLong(entry));
    if (entry.name == walk.mainName) continue;  // it leads the stream already
    walk.collection->entries.push_back(entry);
  }
  for (const Child& child : children) {
    if (child.kind != kindFolder) continue;
    std::string shown = joinPath(shownFolder, child.bytes);
    if (std::find(walk.realStack.begin(), walk.realStack.end(), child.realPath) != walk.realStack.end()) {
      walk.problem(shown + ": the symbolic link makes a loop (it leads to " + child.realPath + ")");
      continue;
    }
    walk.realStack.push_back(child.realPath);
    walkFolder(walk, joinPath(diskFolder, child.bytes), shown, prefix + child.name + u"\\");
    walk.realStack.pop_back();
  }
}

// The main executable's name in the stream, from a path given with / or \;
// empty after a problem.
static std::u16string mainStreamName(Walk& walk, const std::string& mainPath, std::string& diskRelative) {
  std::string path = mainPath;
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.compare(0, 2, "./") == 0) path.erase(0, 2);
  std::u16string name;
  if (!decodeUtf8(path, name)) {
    walk.problem(describeBytes(mainPath) + ": the --main path is not valid UTF-8");
    return u"";
  }
  std::u16string stream = name;
  std::replace(stream.begin(), stream.end(), u'/', u'\\');
  std::string reason = checkContainedName(stream);
  if (!reason.empty()) {
    walk.problem(mainPath + ": the --main path must be relative to the folder, not " + reason);
    return u"";
  }
  diskRelative = path;
  return stream;
}

// The main executable as the stream's first entry; false after a problem.
static bool describeMain(Walk& walk, const std::string& appDir, const std::string& mainPath, Entry& main) {
  std::string diskRelative;
  walk.mainName = mainStreamName(walk, mainPath, diskRelative);
  if (walk.mainName.empty()) return false;
  main.diskPath = joinPath(appDir, diskRelative);
  main.shownPath = main.diskPath;
  main.name = walk.mainName;
  FileStatus info;
  if (!statusOf(main.diskPath, true, info)) return walk.problem(main.shownPath + ": " + strerror(errno)), false;
  if (!info.isFile) {
    return walk.problem(main.shownPath + ": the main executable is not a regular file"), false;
  }
  std::string realMain = realPathOf(main.diskPath);
  if (!liesWithin(realMain, walk.realRoot)) {
    walk.problem(main.shownPath + ": the symbolic link leads out of " + appDir + " (to " + realMain + ")");
    return false;
  }
  if (main.name.size() > longestEntryName) walk.problem(nameTooLong(main));
  main.size = info.size;
  return true;
}

// The main program, and every folder above it, must pass the patterns.
static void checkMainIsPacked(Walk& walk, const Entry& main) {
  std::u16string name = patternName(main.name);
  for (size_t slash = 0;; slash++) {
    slash = name.find(u'/', slash);
    bool isFolder = slash != std::u16string::npos;
    std::u16string part = isFolder ? name.substr(0, slash) : name;
    int deciding = decidingPattern(*walk.patterns, part, isFolder);
    if (deciding >= 0 && !(*walk.patterns)[deciding].include) {
      walk.problem(main.shownPath + ": the main program cannot be left out, and the pattern \"" +
                   (*walk.patterns)[deciding].text + "\" leaves out " + (isFolder ? "its folder " : "") + toUtf8(part));
      return;
    }
    if (!isFolder) return;
  }
}

Collection collectEntries(const std::string& appDir, const std::string& mainPath,
                          const std::vector<Pattern>& patterns) {
  FileStatus info;
  if (!statusOf(appDir, true, info)) failInput(appDir + ": " + strerror(errno));
  if (!info.isFolder) failInput(appDir + ": not a folder");

  Collection collection;
  Walk walk;
  walk.collection = &collection;
  walk.shownRoot = appDir;
  walk.patterns = &patterns;
  walk.realRoot = realPathOf(appDir);
  if (walk.realRoot.empty()) failInput(appDir + ": " + strerror(errno));

  Entry main;
  collection.mainFound = describeMain(walk, appDir, mainPath, main);
  if (collection.mainFound) collection.entries.push_back(main);
  if (!walk.mainName.empty()) checkMainIsPacked(walk, main);
  walk.realStack.push_back(walk.realRoot);
  walk.matched.assign(patterns.size(), false);
  walk.warnedBelow.assign(patterns.size(), false);
  walkFolder(walk, appDir, appDir, u"");
  for (size_t i = 0; i < patterns.size(); i++) {
    if (!walk.matched[i]) warn(patterns[i].given + ": matches no name in " + appDir);
  }
  return collection;
}

void computeChecksums(std::vector<Entry>& entries, std::vector<std::string>& problems) {
  std::vector<unsigned char> buffer(1 << 20);
  for (Entry& entry : entries) {
    FILE* file = openFile(entry.diskPath, openRead);
    if (file == NULL) {
      problems.push_back(entry.shownPath + ": cannot read the file: " + strerror(errno));
      continue;
    }
    uLong crc = crc32(0, Z_NULL, 0);
    uint64_t total = 0;
    size_t got;
    while ((got = fread(buffer.data(), 1, buffer.size(), file)) > 0) {
      crc = crc32(crc, buffer.data(), (uInt)got);
      total += (uint64_t)got;
    }
    int readError = ferror(file) ? (errno != 0 ? errno : EIO) : 0;
    fclose(file);
    if (readError != 0) {
      problems.push_back(entry.shownPath + ": cannot read the file: " + strerror(readError));
      continue;
    }
    if (total != entry.size) failInput(entry.shownPath + ": the file changed while it was packed");
    entry.checksum = streamChecksum((uint32_t)crc);
  }
}
