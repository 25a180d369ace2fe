#include "options_doc.h"

#include <ctype.h>
#include <string.h>

#include <string>

#include "../base/standard.h"
#include "help.h"
#include "../settings/option_table.h"

// Prose of the help text takes its words as they are, but a word that is
// typed or read literally (an option, a token, a path, a pattern, a name
// such as APP_DIR) becomes code, which also keeps Markdown from reading its
// "*", "_", "<" or "\" as markup.
static bool isLiteral(const std::string& word) {
  if (word.size() > 1 && word[0] == '-' && (word[1] == '-' || isalpha((unsigned char)word[1]))) return true;
  return word.find_first_of("{}\\/<>*?[]_!|%") != std::string::npos;
}

// A plain word's characters that Markdown would take as markup, escaped.
static std::string escapeMarkup(const std::string& word) {
  std::string out;
  for (char c : word) {
    if (strchr("\\`*_[]<>|", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

// One paragraph of help text ("\n" between its lines) as one Markdown line.
// A word's opening brackets and quotes and its closing punctuation (and "'s")
// stay outside its code span.
static std::string markdown(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of(" \n", at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    size_t first = word.find_first_not_of("(\"");
    if (first == std::string::npos) first = word.size();
    size_t last = word.size();
    if (last >= first + 2 && word.compare(last - 2, 2, "'s") == 0) last -= 2;
    while (last > first + 1 && strchr(",.;:?)\"", word[last - 1]) != nullptr) last--;
    std::string core = word.substr(first, last - first);
    if (!out.empty()) out += ' ';
    out += escapeMarkup(word.substr(0, first));
    out += isLiteral(core) ? "`" + core + "`" : escapeMarkup(core);
    out += escapeMarkup(word.substr(last));
    at = end + 1;
  }
  return out;
}

// A paragraph of Markdown text, its words broken into lines of at most 79
// characters where they can be (a word is never broken).
static std::string wrapped(const std::string& line) {
  std::string out;
  size_t width = 0;
  for (size_t at = 0; at < line.size();) {
    size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    size_t length = end - at;
    if (width > 0 && width + 1 + length > 79) out += '\n', width = 0;
    else if (width > 0) out += ' ', width++;
    out.append(line, at, length);
    width += length;
    at = end + 1;
  }
  return out;
}

// A table cell: a "|" would end it, in a code span too.
static std::string cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// How an option is written in the project file, from its kind.
static std::string projectKey(const OptionInfo& option) {
  if (!option.inProjectFile) return "";
  std::string key = std::string("`") + (option.name + 2) + "`";
  switch (option.kind) {
    case valueFlag: return key + " (true or false)";
    case valueText: return key + " (a string)";
    case valuePath: return key + " (a path, from the file's folder)";
    case valueNumber: return key + " (a number)";
    case valuePatterns: return key + " (a string or a list of them)";
  }
  return key;
}

void printOptionsDoc() {
  printOut("# quarlo-pack's options\n\n");
  printOut("Every option of `quarlo-pack`, made from the option table that `--help` and\n"
           "the manual page (`man quarlo-pack`) are made from. The build writes this page\n"
           "again as `build/host/pack/options.md`, and a test holds this copy to it: change\n"
           "the table or the help text, then copy the page here.\n\n");
  printOut("## Usage\n\n```\n");
  for (size_t i = 0; i < helpUsageCount; i++) printOut("%s\n", helpUsage[i]);
  printOut("```\n\n## Description\n");
  for (size_t i = 0; i < helpDescriptionCount; i++) printOut("\n%s\n", wrapped(markdown(helpDescription[i])).c_str());
  printOut("\n## Options\n");
  const char* section = "";
  for (size_t i = 0; i < optionCount; i++) {
    const OptionInfo& option = optionTable[i];
    if (option.help == nullptr) continue;
    if (strcmp(section, option.section) != 0) {
      printOut("\n### %s\n\n| option | meaning | in the project file |\n|---|---|---|\n", section = option.section);
    }
    std::string title = option.shortName != nullptr ? std::string("`") + option.shortName + "`, " : "";
    title += std::string("`") + option.name + (option.argument != nullptr ? std::string(" ") + option.argument : "") + "`";
    printOut("| %s | %s | %s |\n", cell(title).c_str(), cell(markdown(option.help)).c_str(), projectKey(option).c_str());
  }
  printOut("\n## Template tokens\n\n%s\n\n| token | value |\n|---|---|\n", wrapped(markdown(helpTokensIntro)).c_str());
  for (size_t i = 0; i < helpTokenCount; i++) {
    printOut("| `{%s}` | %s |\n", helpTokens[i].name, cell(markdown(helpTokens[i].meaning)).c_str());
  }
  printOut("\n## Notes\n");
  for (size_t i = 0; i < helpClosingCount; i++) printOut("\n%s\n", wrapped(markdown(helpClosing[i])).c_str());
  printOut("\n## Examples\n");
  for (size_t i = 0; i < helpExampleCount; i++) {
    printOut("\n%s\n\n```\n%s\n```\n", wrapped(markdown(helpExamples[i].what)).c_str(), helpExamples[i].command);
  }
}
