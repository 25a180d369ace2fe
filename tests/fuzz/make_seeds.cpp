// Writes seed blocks for the fuzz target: well-formed attached data of a few
// shapes, the same format the packer writes.
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/unit/support.h"

static void writeSeed(const std::string& directory, const std::string& name, const std::string& block) {
  FILE* file = fopen((directory + "/" + name).c_str(), "wb");
  if (file == NULL) return;
  fwrite(block.data(), 1, block.size(), file);
  fclose(file);
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string directory = argv[1];
  const std::vector<std::vector<StreamEntry>> trees = {
      {{u"app.exe", "MZ"}},
      {{u"app.exe", "MZ" + std::string(3000, 'a')}, {u"lib\\x.dll", std::string(40000, 'x')}, {u"e", ""}},
      {{u"a\\b\\c\\d.txt", "deep"}, {u"a\\b\\e.txt", "less deep"}, {u"\u00e9.txt", "accent"}},
      {},
  };
  int index = 0;
  for (const auto& tree : trees) {
    writeSeed(directory, "seed-" + std::to_string(index++), attachedBlock(compressFrame(fileStream(tree), 17, 3)));
  }
  return 0;
}
