#include "json.h"

#include <stdio.h>

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += (char)c;  // names are checked UTF-8 before they get here
    }
  }
  return out + "\"";
}

void JsonWriter::startValue(const char* key) {
  if (!first) out += ",";
  if (depth > 0) out += "\n" + std::string(2 * depth, ' ');
  if (key != nullptr) out += jsonString(key) + ": ";
  first = false;
}

void JsonWriter::open(const char* key, char bracket) {
  startValue(key);
  out += bracket;
  depth++;
  first = true;
}

void JsonWriter::close(char bracket) {
  depth--;
  if (!first) out += "\n" + std::string(2 * depth, ' ');
  out += bracket;
  first = false;
  if (depth == 0) out += "\n";
}

void JsonWriter::text(const char* key, const std::string& value) {
  startValue(key);
  out += jsonString(value);
}

void JsonWriter::number(const char* key, uint64_t value) {
  startValue(key);
  out += std::to_string(value);
}

void JsonWriter::boolean(const char* key, bool value) {
  startValue(key);
  out += value ? "true" : "false";
}

void JsonWriter::null(const char* key) {
  startValue(key);
  out += "null";
}
