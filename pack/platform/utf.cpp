/*
 * Converts between UTF-8 and UTF-16 and folds text to upper case unit by unit. decodeUtf8 and
 * encodeUtf8 do the work and can fail; toUtf8 and toUtf16 wrap them so that they always return
 * text, with U+FFFD for what has no valid form. describeBytes runs the decoder on one character at
 * a time to pick the bytes that a message can show as they are.
 */
#include "utf.h"

#include <stdio.h>

#include "platform.h"

bool decodeUtf8(const std::string& bytes, std::u16string& text) {
  text.clear();
  size_t i = 0, n = bytes.size();
  while (i < n) {
    unsigned char lead = (unsigned char)bytes[i];
    uint32_t value = 0;
    int extra = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
      value = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      // C0 and C1 could only start overlong forms, so two-byte leads begin at C2.
      value = lead & 0x1F, extra = 1, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      value = lead & 0x0F, extra = 2, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      value = lead & 0x07, extra = 3, minimum = 0x10000;
    } else {
      return false;
    }
    if (n - i - 1 < (size_t)extra) return false;
    for (int k = 1; k <= extra; k++) {
      unsigned char next = (unsigned char)bytes[i + k];
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    // `minimum` catches overlong forms: E0 80 80 decodes to 0, below 0x800. F4 90 80 80 would give
    // 0x110000, and ED A0 80 the surrogate 0xD800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    if (value >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper ten bits 0x3D and lower ten bits 0x200 give D83D DE00.
      value -= 0x10000;
      text.push_back((char16_t)(0xD800 + (value >> 10)));
      text.push_back((char16_t)(0xDC00 + (value & 0x3FF)));
    } else {
      text.push_back((char16_t)value);
    }
    i += 1 + extra;
  }
  return true;
}

bool encodeUtf8(const std::u16string& text, std::string& bytes, bool strict) {
  bytes.clear();
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t value = text[i];
    if (value >= 0xD800 && value <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      value = 0x10000 + ((value - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // Skips the low half, which would otherwise come round again as a lone surrogate.
      i++;
    } else if (value >= 0xD800 && value <= 0xDFFF) {
      if (strict) return false;
      value = 0xFFFD;
    }
    if (value < 0x80) {
      bytes.push_back((char)value);
    } else if (value < 0x800) {
      bytes.push_back((char)(0xC0 | (value >> 6)));
      bytes.push_back((char)(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
      bytes.push_back((char)(0xE0 | (value >> 12)));
      bytes.push_back((char)(0x80 | ((value >> 6) & 0x3F)));
      bytes.push_back((char)(0x80 | (value & 0x3F)));
    } else {
      bytes.push_back((char)(0xF0 | (value >> 18)));
      bytes.push_back((char)(0x80 | ((value >> 12) & 0x3F)));
      bytes.push_back((char)(0x80 | ((value >> 6) & 0x3F)));
      bytes.push_back((char)(0x80 | (value & 0x3F)));
    }
  }
  return true;
}

std::string toUtf8(const std::u16string& text) {
  std::string bytes;
  encodeUtf8(text, bytes, false);
  return bytes;
}

std::u16string toUtf16(const std::string& bytes) {
  std::u16string text;
  if (!decodeUtf8(bytes, text)) {
    text.clear();
    // One unit for each byte here, so the text keeps the length of the bytes.
    for (unsigned char byte : bytes) text.push_back(byte < 0x80 ? byte : 0xFFFD);
  }
  return text;
}

std::string describeBytes(const std::string& bytes) {
  std::string shown;
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char lead = (unsigned char)bytes[i];
    // A stray continuation byte also gets 2 here; decodeUtf8 then rejects it.
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::u16string decoded;
    bool printable = lead >= 0x20 && lead != 0x7F;
    if (printable && i + length <= bytes.size() && decodeUtf8(bytes.substr(i, length), decoded)) {
      shown.append(bytes, i, length);
      i += length;
    } else {
      char code[8];
      snprintf(code, sizeof code, "\\x%02X", lead);
      shown += code;
      // Moves on by one byte only, so a valid character right after a bad byte is still shown.
      i++;
    }
  }
  return shown;
}

char16_t foldUnit(char16_t unit) {
  if (unit < 0x80) return (unit >= 'a' && unit <= 'z') ? (char16_t)(unit - 32) : unit;
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
  return upperCaseUnit(unit);
}

std::u16string foldText(const std::u16string& text) {
  std::u16string folded = text;
  for (char16_t& unit : folded) unit = foldUnit(unit);
  return folded;
}
