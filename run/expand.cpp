#include "expand.h"

#include "../resources/constants.h"
#include "../core/buffers.h"
#include "../core/text.h"
#include "identity.h"
#include "spec_tokens.h"

static const size_t tokenNameCapacity = 1024;

// In the order of QUARLO_SPEC_TOKENS.
enum Token {
  tokenTemp, tokenProgram, tokenProgramBase, tokenProgramDirectory, tokenProcessId, tokenHome,
  tokenCacheDirectory, tokenCompany, tokenProduct, tokenVersion, tokenFileVersion,
  tokenProductVersion, tokenRandom, tokenTimeMicroseconds, tokenTime, tokenCount
};

// In the order of comparison; names are compared whole, so none hides another.
#define WIDE_TOKEN_NAME(name) W(#name),
static const WCHAR* const tokenNames[] = {QUARLO_SPEC_TOKENS(WIDE_TOKEN_NAME)};
static_assert(sizeof tokenNames / sizeof tokenNames[0] == tokenCount, "one name for each token");

bool appendShellFolder(WCHAR* end, int folder, size_t room) {
  WCHAR path[MAX_PATH];
  path[0] = 0;
  if (SHGetFolderPathW(NULL, folder, NULL, SHGFP_TYPE_CURRENT, path) != S_OK) return false;
  path[MAX_PATH - 1] = 0;
  copyText(end, room, path);
  return true;
}

// Folders end without a backslash, so that literal "\name" after the token
// never doubles it; D:\ becomes D:.
static void dropTrailingBackslashes(WCHAR* output) {
  size_t length = textLength(output);
  while (length > 0 && output[length - 1] == W('\\')) output[--length] = 0;
}

// The launcher's module path, written by the system straight at `end`.
static bool appendModulePath(WCHAR* end, size_t room) {
  DWORD length = GetModuleFileNameW(NULL, end, (DWORD)room);
  if (length == 0) return false;
  end[room - 1] = 0;  // a path cut to the room is still terminated
  return true;
}

static bool resolveToken(WCHAR* output, size_t capacity, const WCHAR* name) {
  int token = 0;
  while (token < tokenCount && compareTextNoCase(name, tokenNames[token]) != 0) token++;
  size_t used = textLength(output);
  WCHAR* end = output + used;
  size_t room = capacity - used;
  switch (token) {
    case tokenTemp: {
      // A failed call or a directory that does not fit leaves nothing usable.
      DWORD length = GetTempPathW((DWORD)room, end);
      if (length == 0 || length >= room) return false;
      dropTrailingBackslashes(output);
      return true;
    }
    case tokenProgram:
      return appendModulePath(end, room);
    case tokenProgramBase: {
      if (!appendModulePath(end, room)) return false;
      size_t length = textLength(end);
      if (length >= 4 && compareTextNoCase(end + length - 4, W(".exe")) == 0) end[length - 4] = 0;
      return true;
    }
    case tokenProgramDirectory: {
      if (!appendModulePath(end, room)) return false;
      long cut = lastBackslash(end, 0);
      if (cut >= 0) end[cut] = 0;
      return true;
    }
    case tokenProcessId:
      appendProcessIdValue(output, capacity);
      return true;
    case tokenHome:
    case tokenCacheDirectory:
      if (!appendShellFolder(end, token == tokenHome ? CSIDL_PROFILE : CSIDL_LOCAL_APPDATA, room)) return false;
      dropTrailingBackslashes(output);
      return true;
    case tokenCompany:
      appendText(output, capacity, companyName);
      return true;
    case tokenProduct:
      appendText(output, capacity, productName);
      return true;
    case tokenVersion:
    case tokenFileVersion:
    case tokenProductVersion:
      appendText(output, capacity, versionText);
      return true;
    case tokenRandom:
      appendRandomValue(output, capacity);
      return true;
    case tokenTimeMicroseconds:
      appendTimeMicrosecondsValue(output, capacity);
      return true;
    case tokenTime:
      appendTimeValue(output, capacity);
      return true;
    default:
      return false;  // no such token, the empty name included
  }
}

bool expandSpec(WCHAR* output, const WCHAR* spec, size_t capacity) {
  if (capacity == 0) abortProcess();
  output[0] = 0;
  WCHAR name[tokenNameCapacity];
  size_t nameLength = 0;
  bool open = false;
  size_t used = 0;
  for (size_t i = 0; spec[i] != 0; i++) {
    WCHAR c = spec[i];
    if (c == W('{')) {
      open = true;  // a brace inside a name starts the name again
      nameLength = 0;
    } else if (c == W('}') && open) {
      name[nameLength] = 0;
      if (!resolveToken(output, capacity, name)) return false;
      open = false;
      used = textLength(output);
    } else if (open) {
      // No token name comes near this length; such a name can never resolve.
      if (nameLength + 1 >= tokenNameCapacity) return false;
      name[nameLength++] = c;
    } else {
      // Literal text, a closing brace without an opening one included.
      if (capacity - used < 2) return false;
      output[used++] = c;
      output[used] = 0;
    }
  }
  return true;  // a token still open is dropped
}

void normalizeTargetDirectory() {
  WCHAR full[pathCapacity];
  DWORD length = GetFullPathNameW(targetDirectory, pathCapacity, full, NULL);
  if (length == 0 || length >= pathCapacity) abortProcess();
  copyText(targetDirectory, pathCapacity, full);
}
