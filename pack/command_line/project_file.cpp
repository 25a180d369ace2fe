#include "project_file.h"

#include <errno.h>
#include <string.h>

#include <algorithm>

#include <toml++/toml.h>

#include "../base/error.h"
#include "../base/paths.h"
#include "../settings/options.h"
#include "../tree/read_file.h"
#include "apply_option.h"

static std::string placeOf(const std::string& path, const toml::source_region& region) {
  return path + ":" + std::to_string(region.begin.line);
}

static const char* typeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::array: return "an array";
    case toml::node_type::table: return "a table";
    default: return "a date or time";
  }
}

// A path of the file, as the run sees it: relative to the file's folder, and
// with "\" a separator on every host, so that one project file serves the
// packers of every system.
static std::string fromFileFolder(const std::string& projectFile, const std::string& given) {
  std::string path = given;
  if (!isPathSeparator('\\')) {
    for (char& c : path) c = c == '\\' ? '/' : c;
  }
  std::string folder = folderOf(projectFile);
  if (path.empty() || rootLength(path) > 0 || folder == ".") return path;
  return folder + "/" + path;
}

static void applyKey(Options& options, const std::string& path, const OptionInfo& option, const std::string& key,
                     const toml::node& node) {
  std::string where = placeOf(path, node.source()) + ": " + key;
  auto wrongType = [&](const char* expected) {
    failInput(where + ": expected " + expected + ", not " + typeName(node));
  };
  switch (option.kind) {
    case valueFlag:
      if (!node.is_boolean()) wrongType("true or false");
      if (node.value<bool>().value_or(false)) applyOption(options, option, "", originConfigFile, where);
      return;
    case valueNumber:
      if (!node.is_integer()) wrongType("an integer");
      applyOption(options, option, std::to_string(node.value<int64_t>().value_or(0)), originConfigFile,
                  where + " =");
      return;
    case valueText:
    case valuePath: {
      if (!node.is_string()) wrongType("a string");
      std::string value = node.value<std::string>().value_or("");
      if (option.kind == valuePath) value = fromFileFolder(path, value);
      applyOption(options, option, value, originConfigFile, where);
      return;
    }
    case valuePatterns:
      if (node.is_string()) {
        applyOption(options, option, node.value<std::string>().value_or(""), originConfigFile, where);
        return;
      }
      if (!node.is_array()) wrongType("a string or an array of strings");
      for (const toml::node& item : *node.as_array()) {
        if (!item.is_string()) {
          failInput(placeOf(path, item.source()) + ": " + key + ": expected strings in the array, not " +
                    typeName(item));
        }
        applyOption(options, option, item.value<std::string>().value_or(""), originConfigFile,
                    placeOf(path, item.source()) + ": " + key);
      }
      return;
  }
}

// Larger than any project file a person writes: one that is larger is not
// read, since the TOML reader takes several times its size in memory.
static const uint64_t largestProjectFile = 1 << 20;

void readProjectFile(const std::string& path, Options& options) {
  FileStatus status;
  if (statusOf(path, true, status) && status.isFile && status.size > largestProjectFile) {
    failInput(path + ": the project file is " + std::to_string(status.size) + " bytes; a project file holds at most " +
              std::to_string(largestProjectFile) + " (1 MiB)");
  }
  std::string text;
  if (!readWholeFile(path, text)) failInput(path + ": cannot read the project file: " + strerror(errno));
  toml::table table;
  try {
    table = toml::parse(text, path);
  } catch (const toml::parse_error& error) {
    failInput(placeOf(path, error.source()) + ": not a TOML file: " + std::string(error.description()));
  }
  // In the file's order, so that the patterns keep theirs and the first
  // problem named is the first in the file.
  std::vector<std::pair<toml::source_position, std::string>> keys;
  for (auto&& [key, node] : table) keys.push_back({key.source().begin, std::string(key.str())});
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    return a.first.line != b.first.line ? a.first.line < b.first.line : a.first.column < b.first.column;
  });
  for (const auto& [position, key] : keys) {
    const toml::node& node = *table.get(key);
    const OptionInfo* option = findProjectKey(key.c_str());
    if (option == nullptr) {
      std::string line = path + ":" + std::to_string(position.line) + ": " + key;
      if (findOption(("--" + key).c_str()) != nullptr) failInput(line + ": a command-line option only, not a key of the project file");
      failInput(line + ": unknown key (the keys are the long option names, see --help)");
    }
    applyKey(options, path, *option, key, node);
  }
}
