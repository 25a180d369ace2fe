// A target spec as the launcher will expand it: checked at pack time by the
// same grammar and token list, and expanded with the values of a typical
// machine for the path-length estimate.
#pragma once

#include <string>
#include <vector>

// The build constants a spec may name, and the launcher's file name for the
// {PROGRAM} tokens.
struct SpecValues {
  std::u16string company, product, version;
  std::u16string launcherName;
};

// The reasons `spec` cannot expand into a fully qualified folder on a user's
// machine: an unknown token, an unclosed "{", a relative path, a device or
// raw-namespace path, a "." or ".." component, an empty one, one that ends in
// a blank or a dot. Empty when it can. {BUILD_ID} counts as a known token.
std::vector<std::string> checkSpec(const std::u16string& spec, const SpecValues& values);

// Warnings for a template that packs: one outside the user's own profile,
// and one that gives a new folder on every start. Empty for neither.
std::vector<std::string> specWarnings(const std::u16string& spec);

// `spec` with every {BUILD_ID} token (in any letter case) replaced by
// `buildId`, read by the launcher's grammar.
std::u16string placeBuildId(const std::u16string& spec, const std::string& buildId);
// What the checks before a pack put in the place of {BUILD_ID}: a build id's length.
extern const char16_t typicalBuildId[];

// True when the last folder of `spec` names a value that changes from one
// build to the next (the version), so that each build unpacks into a folder
// of its own beside the others: what removing old builds needs.
bool lastFolderVariesByBuild(const std::u16string& spec);

// "{TEMP}, {PROGRAM}, ...": every token the launcher knows, in its order.
std::string knownTokenList();

// The profile folder of the typical machine: a user name of 20 characters,
// the longest Windows allows.
extern const char16_t typicalHome[];

// `spec` expanded as on the typical machine: {CACHE_DIR} is
// typicalHome\AppData\Local, {PROGRAM_DIR} typicalHome\Downloads, and the run
// identity tokens take values of their usual length. Unknown tokens give nothing.
std::u16string typicalExpansion(const std::u16string& spec, const SpecValues& values);

// The longest path Windows takes without long paths enabled (MAX_PATH less the NUL).
static const size_t longestShortPath = 259;

// A warning when `targetFolder`\NAME passes longestShortPath for the longest
// of `names`; empty when every path fits.
std::string pathLengthWarning(const std::u16string& targetFolder, const std::vector<std::u16string>& names);
