#include "resource_file.h"

#include "../base/bytes.h"

static void appendEntry(std::string& out, uint32_t type, uint32_t id, uint16_t flags, uint16_t language,
                        const std::string& data) {
  appendLittle(out, (uint32_t)data.size(), 4);
  appendLittle(out, 32, 4);  // the header's size: numeric type and name take 4 bytes each
  appendLittle(out, 0xFFFF, 2);
  appendLittle(out, type, 2);
  appendLittle(out, 0xFFFF, 2);
  appendLittle(out, id, 2);
  appendLittle(out, 0, 4);  // data version
  appendLittle(out, flags, 2);
  appendLittle(out, language, 2);
  appendLittle(out, 0, 4);  // version
  appendLittle(out, 0, 4);  // characteristics
  out += data;
  out.append(-out.size() & 3, '\0');
}

std::string resourceFile(const std::vector<Resource>& resources) {
  std::string out;
  appendEntry(out, 0, 0, 0, 0, "");
  // Movable and pure, as resource compilers mark them; a linker keeps no flags.
  for (const Resource& resource : resources) appendEntry(out, resource.type, resource.id, 0x0030, resourceLanguage, resource.data);
  return out;
}
