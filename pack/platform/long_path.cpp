/*
 * Chooses the prefix from the first characters alone, without asking the system about the path.
 */
#include "long_path.h"

static bool isLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

std::u16string extendedLengthPath(const std::u16string& full) {
  if (full.size() >= 3 && isLetter(full[0]) && full[1] == u':' && full[2] == u'\\') return u"\\\\?\\" + full;
  bool unc = full.size() > 2 && full[0] == u'\\' && full[1] == u'\\' && full[2] != u'?' && full[2] != u'.' &&
             full[2] != u'\\';
  // Dropping the two leading backslashes turns "\\s\x" into "\\?\UNC\s\x".
  if (unc) return u"\\\\?\\UNC\\" + full.substr(2);
  return full;
}
