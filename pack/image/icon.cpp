#include "icon.h"

#include <stdint.h>
#include <string.h>

#include "../base/bytes.h"

// ICONDIR (6 bytes: reserved 0, type 1, count) and count ICONDIRENTRY records
// of 16 bytes, each pointing at a PNG stream or a DIB (BITMAPINFOHEADER).
std::string checkIcon(const std::string& bytes) {
  if (bytes.size() < 6) return "too short for an icon header";
  if (readLittle(bytes, 0, 2) != 0 || readLittle(bytes, 2, 2) != 1) return "not an icon file (header type is not 1)";
  uint32_t count = readLittle(bytes, 4, 2);
  if (count == 0) return "the icon holds no images";
  // Makes the records below readable: 3 images need 6 + 48 = 54 bytes.
  if (6 + 16 * (uint64_t)count > bytes.size()) return "the icon directory runs past the end of the file";
  for (uint32_t i = 0; i < count; i++) {
    size_t record = 6 + 16 * (size_t)i;
    uint64_t size = readLittle(bytes, record + 8, 4);
    uint64_t offset = readLittle(bytes, record + 12, 4);
    std::string which = "image " + std::to_string(i + 1) + ": ";
    if (size == 0) return which + "empty";
    // Both numbers have 32 bits and are added in 64, so the sum cannot wrap round. This has to
    // pass before the image's bytes are read.
    if (offset + size > bytes.size()) return which + "its data runs past the end of the file";
    if (offset < 6 + 16 * (uint64_t)count) return which + "its data overlaps the icon directory";
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    bool isPng = size >= 8 && memcmp(bytes.data() + offset, png, 8) == 0;
    uint32_t headerSize = size >= 4 ? readLittle(bytes, (size_t)offset, 4) : 0;
    // A bitmap is known by its header's length, which must be one of three and fit into the image.
    bool isBitmap = size >= 40 && (headerSize == 40 || headerSize == 108 || headerSize == 124) && headerSize <= size;
    if (!isPng && !isBitmap) return which + "neither PNG nor BMP data";
  }
  return "";
}
