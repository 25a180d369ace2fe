#include "provenance.h"

const char* originName(Origin origin) {
  switch (origin) {
    case originMainProgram: return "main program";
    case originConfigFile: return "config file";
    case originOption: return "option";
    case originDefault: break;
  }
  return "default";
}

Origin Provenance::of(const std::string& key) const {
  auto found = origins.find(key);
  return found == origins.end() ? originDefault : found->second;
}
