// UTF-8 (Linux file names, the command line) to UTF-16 (the stream, the
// resources) and back, and the case fold Windows applies to file names.
#pragma once

#include <string>

// Strict decoding: false for overlong forms, surrogates, values above
// U+10FFFF and cut sequences.
bool decodeUtf8(const std::string& bytes, std::u16string& text);
// Encoding; a lone surrogate becomes U+FFFD unless `strict`, where it fails.
bool encodeUtf8(const std::u16string& text, std::string& bytes, bool strict);
std::string toUtf8(const std::u16string& text);
// ASCII text as UTF-16 (the caller knows it is ASCII or valid UTF-8).
std::u16string toUtf16(const std::string& bytes);
// The bytes for a message: valid UTF-8 as it is, control characters and
// bytes that are not UTF-8 written as \xHH.
std::string describeBytes(const std::string& bytes);
// Simple upper-case mapping of one BMP unit (surrogates unchanged), as
// Windows compares file names.
char16_t foldUnit(char16_t unit);
std::u16string foldText(const std::u16string& text);
