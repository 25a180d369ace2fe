// A small writer of one JSON document on standard output, for --json: keys
// in the order written, strings escaped, 64-bit integers exact.
#pragma once

#include <stdint.h>

#include <string>

class JsonWriter {
 public:
  void beginObject(const char* key = nullptr) { open(key, '{'); }
  void endObject() { close('}'); }
  void beginArray(const char* key = nullptr) { open(key, '['); }
  void endArray() { close(']'); }
  void text(const char* key, const std::string& value);
  void number(const char* key, uint64_t value);
  void boolean(const char* key, bool value);
  void null(const char* key);
  // The document, closed; the caller prints it.
  const std::string& document() const { return out; }
  // The text written since the last take, for a long document printed as it is made.
  std::string take() {
    std::string text;
    text.swap(out);
    return text;
  }

 private:
  void startValue(const char* key);
  void open(const char* key, char bracket);
  void close(char bracket);
  std::string out;
  bool first = true;
  int depth = 0;
};

// The text as a JSON string, quotes included.
std::string jsonString(const std::string& text);
