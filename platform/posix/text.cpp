// UTF-16 text of the Win32 side against UTF-8 bytes of the POSIX side.
#include "internal.h"

namespace native {

// Converts between UTF-16 units and UTF-8 bytes, and supplies the ASCII case folding and the
// buffer-copying rule used by the path functions. Encoding joins surrogate pairs and passes each
// code point to one byte writer. Decoding puts U+FFFD in place of a bad byte and resumes at the
// next one, so it never fails as a whole.
size_t unitCount(const WCHAR* text) {
  size_t length = 0;
  while (text[length] != 0) length++;
  return length;
}

// The number of bytes follows from the size of the point: 0x20AC takes the third branch and gives
// E2 82 AC.
static void appendPoint(std::string& out, uint32_t point) {
  if (point < 0x80) {
    out.push_back((char)point);
  } else if (point < 0x800) {
    out.push_back((char)(0xC0 | (point >> 6)));
    out.push_back((char)(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    out.push_back((char)(0xE0 | (point >> 12)));
    out.push_back((char)(0x80 | ((point >> 6) & 0x3F)));
    out.push_back((char)(0x80 | (point & 0x3F)));
  } else {
    out.push_back((char)(0xF0 | (point >> 18)));
    out.push_back((char)(0x80 | ((point >> 12) & 0x3F)));
    out.push_back((char)(0x80 | ((point >> 6) & 0x3F)));
    out.push_back((char)(0x80 | (point & 0x3F)));
  }
}

std::string toUtf8(const WCHAR* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; i++) {
    uint32_t point = text[i];
    bool high = point >= 0xD800 && point < 0xDC00;
    // A surrogate without its partner is not joined and goes out as three bytes, which fromUtf8
    // turns back into the same unit.
    if (high && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The increment consumes the second
      // unit.
      point = 0x10000 + ((point - 0xD800) << 10) + (uint32_t)(text[++i] - 0xDC00);
    }
    appendPoint(out, point);
  }
  return out;
}

std::string toUtf8(const std::u16string& text) { return toUtf8(text.data(), text.size()); }

std::u16string fromUtf8(const char* text) {
  std::u16string out;
  const unsigned char* bytes = (const unsigned char*)text;
  for (size_t i = 0; bytes[i] != 0;) {
    unsigned char lead = bytes[i];
    // The top bits of the lead byte tell how many bytes follow; a stray continuation byte gives
    // -1.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    uint32_t point = extra == 0 ? lead : extra == 1 ? (lead & 0x1Fu) : extra == 2 ? (lead & 0x0Fu) : (lead & 0x07u);
    bool valid = extra >= 0;
    for (int k = 1; valid && k <= extra; k++) {
      if ((bytes[i + k] & 0xC0) != 0x80) valid = false;  // also stops at the NUL
      else point = (point << 6) | (bytes[i + k] & 0x3Fu);
    }
    if (!valid || point > 0x10FFFF) {
      out.push_back(0xFFFD);
      // Only one byte is skipped, so a good character after a broken sequence survives: E2 41
      // gives U+FFFD and then A.
      i++;
      continue;
    }
    i += (size_t)extra + 1;
    if (point >= 0x10000) {
      point -= 0x10000;
      out.push_back((WCHAR)(0xD800 + (point >> 10)));
      out.push_back((WCHAR)(0xDC00 + (point & 0x3FF)));
    } else {
      out.push_back((WCHAR)point);
    }
  }
  return out;
}

WCHAR foldAscii(WCHAR unit) { return unit >= u'A' && unit <= u'Z' ? (WCHAR)(unit + 32) : unit; }

bool equalNoCase(const std::u16string& left, const std::u16string& right) {
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); i++) {
    if (foldAscii(left[i]) != foldAscii(right[i])) return false;
  }
  return true;
}

// Returns the length without the terminator on success, else the size needed with it, leaving the
// buffer untouched. For "abc", size 4 returns 3 and size 3 returns 4.
DWORD copyOut(const std::u16string& text, WCHAR* buffer, DWORD size) {
  if (buffer == NULL || (uint64_t)text.size() + 1 > size) return (DWORD)text.size() + 1;
  for (size_t i = 0; i < text.size(); i++) buffer[i] = text[i];
  buffer[text.size()] = 0;
  return (DWORD)text.size();
}

std::string utf8Of(const std::u16string& text) { return toUtf8(text); }
// The text passes as a C string, so it ends at the first NUL byte.
std::u16string utf16Of(const std::string& utf8) { return fromUtf8(utf8.c_str()); }
}  // namespace native
