#include "options.h"

const char* const defaultCompany = "";
const char* const defaultAppVersion = "1.0.0.0";

std::string placeOf(const Options& options, const std::string& option) {
  auto found = options.places.find(option);
  return found == options.places.end() ? option : found->second;
}

bool parseNumber(const std::string& text, long low, long high, int& value) {
  if (text.empty() || text.size() > 9) return false;
  long number = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9') return false;
    number = number * 10 + (digit - '0');
  }
  if (number < low || number > high) return false;
  value = (int)number;
  return true;
}

bool parseVersion(const std::string& text, unsigned numbers[4]) {
  size_t start = 0;
  for (int i = 0; i < 4; i++) {
    size_t dot = text.find('.', start);
    if ((i < 3) != (dot != std::string::npos)) return false;
    std::string part = text.substr(start, i < 3 ? dot - start : std::string::npos);
    int value = 0;
    if (!parseNumber(part, 0, 65535, value)) return false;
    numbers[i] = (unsigned)value;
    start = dot + 1;
  }
  return true;
}
