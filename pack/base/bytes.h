// Little-endian fields in byte strings, as PE images and resources hold them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

inline uint64_t readLittle(const unsigned char* data, size_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; i--) value = value << 8 | data[at + (size_t)i];
  return value;
}

inline uint32_t readLittle(const std::string& bytes, size_t at, int width) {
  return (uint32_t)readLittle((const unsigned char*)bytes.data(), at, width);
}

inline void putLittle(unsigned char* data, size_t at, uint64_t value, int width) {
  for (int i = 0; i < width; i++) data[at + (size_t)i] = (unsigned char)(value >> (8 * i));
}

inline void putLittle(std::string& bytes, size_t at, uint64_t value, int width) {
  putLittle((unsigned char*)&bytes[0], at, value, width);
}

inline void appendLittle(std::string& bytes, uint64_t value, int width) {
  bytes.append((size_t)width, '\0');
  putLittle(bytes, bytes.size() - (size_t)width, value, width);
}
