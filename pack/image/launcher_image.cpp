#include "launcher_image.h"

#include <string.h>

#include "../../resources/constants_layout.h"
#include "../base/bytes.h"
#include "../base/error.h"
#include "../platform/platform.h"
#include "embedded.h"
#include "pe.h"
#include "resource_section.h"

// Offsets in the PE32+ optional header and in a section header.
static const size_t sizeOfInitializedData = 8;
static const size_t sizeOfImage = 56, sizeOfHeaders = 60, checkSum = 64, subsystemField = 68;
static const size_t rvaAndSizesCount = 108, dataDirectories = 112;
static const size_t virtualSize = 8, virtualAddress = 12, rawSize = 16, rawOffset = 20, characteristics = 36;
static const unsigned resourceDirectory = 2, securityDirectory = 4, relocationDirectory = 5;
static const size_t sectionHeaderSize = 40;

// Adding alignment - 1 before the division rounds up but leaves exact multiples alone: with
// alignment 0x200, 0x1234 gives 0x1400 and 0x1400 stays 0x1400. A zero alignment would divide by
// zero, which is why loadLauncherImage refuses it.
static uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

static size_t sectionHeader(const LauncherImage& image, unsigned section) {
  return image.sectionTable + sectionHeaderSize * section;
}

static uint32_t sectionField(const LauncherImage& image, unsigned section, size_t field) {
  return readLittle(image.bytes, sectionHeader(image, section) + field, 4);
}

static std::string sectionName(const LauncherImage& image, unsigned section) {
  const char* name = image.bytes.data() + sectionHeader(image, section);
  // A name of full eight characters has no terminating zero in the header, so the length must be
  // bounded.
  return std::string(name, strnlen(name, 8));
}

// The end of the section table once .rsrc is added to it.
static size_t sectionTableEnd(const LauncherImage& image) {
  return image.sectionTable + sectionHeaderSize * (image.sectionCount + 1);
}

[[noreturn]] static void failImage(const std::string& reason) {
  failSystem("the embedded launcher image is unusable: " + reason + " (rebuild quarlo-pack)");
}

// The layout the writer relies on: .rdata, with the constants record at its
// end, followed only by .reloc; nothing the loader reads lies past the record
// but the resources and relocations, which the writer moves itself.
static void checkLayout(LauncherImage& image) {
  const std::string& bytes = image.bytes;
  unsigned last = image.sectionCount - 1;
  // The count is tested first: with no sections `last` has wrapped around, and the short circuit
  // keeps it from being used as an index.
  if (image.sectionCount < 2 || sectionName(image, last) != ".reloc" || sectionName(image, last - 1) != ".rdata") {
    failImage("its last sections are not .rdata and .reloc");
  }
  image.rdata = last - 1;
  image.reloc = last;
  uint32_t rdataSize = sectionField(image, image.rdata, virtualSize);
  // The tail runs from the start of the record to the end of the placeholder array. It must end
  // exactly where the virtual size of .rdata ends, since the record is found by counting back from
  // there: a size of 0x5000 and a tail of 0x800 would put it at 0x4800.
  uint32_t tail = QUARLO_ATTACHED_OFFSET + QUARLO_PLACEHOLDER_SIZE;
  // The first test keeps the subtraction below from wrapping; the second makes sure that the
  // record is present in the file and not just in memory.
  if (rdataSize < tail || sectionField(image, image.rdata, rawSize) < rdataSize) failImage(".rdata is too small");
  image.record = rdataSize - tail;
  size_t recordAt = sectionField(image, image.rdata, rawOffset) + (size_t)image.record;
  if (bytes.compare(recordAt, QUARLO_CONSTANTS_TAG_SIZE, QUARLO_CONSTANTS_TAG) != 0) {
    failImage("no constants record at the end of .rdata");
  }
  uint32_t recordAddress = sectionField(image, image.rdata, virtualAddress) + image.record;
  uint32_t directories = readLittle(bytes, image.optional + rvaAndSizesCount, 4);
  for (unsigned i = 0; i < directories && i < 16; i++) {
    uint64_t address = readLittle(bytes, image.optional + dataDirectories + 8 * i, 4);
    uint64_t size = readLittle(bytes, image.optional + dataDirectories + 8 * i + 4, 4);
    // The resource and relocation entries are rewritten by launcherHeader, and the security entry
    // holds a file offset instead of a memory address, so comparing it with recordAddress would
    // mean nothing.
    if (i == resourceDirectory || i == securityDirectory || i == relocationDirectory || size == 0) continue;
    if (address + size > recordAddress) failImage("data directory " + std::to_string(i) + " lies past .rdata");
  }
  // The relocated places must all lie before the record, so that moving
  // .reloc leaves its blocks as they are.
  size_t at = sectionField(image, image.reloc, rawOffset);
  size_t end = at + sectionField(image, image.reloc, virtualSize);
  while (at + 8 <= end) {
    uint32_t page = readLittle(bytes, at, 4), blockSize = readLittle(bytes, at + 4, 4);
    // A block's size includes its own 8-byte header, so a smaller value is no block; with a size
    // of 0 the loop would never advance.
    if (blockSize < 8) break;
    if (page >= recordAddress) failImage("a relocation lies past the constants record");
    at += blockSize;
  }
  // launcherHeader puts .rsrc into the table without moving anything behind it, so the longer
  // table must still end within SizeOfHeaders. A table at 0x188 with 6 sections would end at 0x188
  // + 7 * 40 = 0x2A0.
  if (sectionTableEnd(image) > readLittle(bytes, image.optional + sizeOfHeaders, 4)) {
    failImage("no room for one more section header");
  }
}

LauncherImage loadLauncherImage(bool console) {
  LauncherImage image;
  image.console = console;
  image.bytes = embeddedLauncherImage(console);
  const std::string& bytes = image.bytes;
  PeImage pe = readPeImage((const unsigned char*)bytes.data(), bytes.size());
  if (!pe.hasMz) failImage("no MZ header");
  if (!pe.hasPe) failImage("no PE header");
  if (!pe.valid) failImage("cut or damaged headers");
  if (pe.magic != 0x20B) failImage("not a PE32+ image");
  image.sectionCount = (unsigned)pe.sectionTable.size();
  image.optional = pe.optionalOffset;
  image.sectionTable = pe.sectionTableOffset;
  image.fileAlignment = pe.fileAlignment;
  image.sectionAlignment = pe.sectionAlignment;
  if (image.fileAlignment == 0 || image.sectionAlignment == 0) failImage("no alignment");
  for (unsigned i = 0; i < image.sectionCount; i++) {
    if ((uint64_t)sectionField(image, i, rawOffset) + sectionField(image, i, rawSize) > bytes.size()) {
      failImage("section " + sectionName(image, i) + " runs past the file");
    }
  }
  checkLayout(image);
  return image;
}

// Where the sections behind the attached block go.
struct Geometry {
  // The virtual size is exact, the raw size is rounded up to the file alignment.
  uint64_t rdataSize = 0, rdataRaw = 0;  // new virtual and raw size of .rdata
  uint64_t resourceAddress = 0, resourceOffset = 0, resourceRaw = 0;
  uint64_t relocAddress = 0, relocOffset = 0;
  // Both are ends of the whole layout, so no planned address or offset exceeds them, and
  // fitsIn32Bits needs to test only these two.
  uint64_t imageSize = 0, fileSize = 0;
};

// Lays out .rdata, .rsrc and .reloc one behind the other, in memory by the section alignment and
// in the file by the file alignment. Nothing is written or refused here: the sums are kept in 64
// bits so that a plan that is too large can be recognised afterwards.
static Geometry planLauncher(const LauncherImage& image, uint64_t attachedLength, uint64_t resourceBytes) {
  Geometry plan;
  uint64_t rdataAddress = sectionField(image, image.rdata, virtualAddress);
  uint64_t rdataOffset = sectionField(image, image.rdata, rawOffset);
  // .rdata never shrinks below its size in the image: a block shorter than the placeholder, even
  // an empty one, gets the same plan as one of the placeholder's length.
  uint64_t blockLength = attachedLength > QUARLO_PLACEHOLDER_SIZE ? attachedLength : QUARLO_PLACEHOLDER_SIZE;
  plan.rdataSize = image.record + QUARLO_ATTACHED_OFFSET + blockLength;
  plan.rdataRaw = alignUp(plan.rdataSize, image.fileAlignment);
  plan.resourceAddress = alignUp(rdataAddress + plan.rdataSize, image.sectionAlignment);
  plan.resourceOffset = rdataOffset + plan.rdataRaw;
  plan.resourceRaw = alignUp(resourceBytes, image.fileAlignment);
  plan.relocAddress = alignUp(plan.resourceAddress + resourceBytes, image.sectionAlignment);
  plan.relocOffset = plan.resourceOffset + plan.resourceRaw;
  plan.imageSize = alignUp(plan.relocAddress + sectionField(image, image.reloc, virtualSize), image.sectionAlignment);
  plan.fileSize = plan.relocOffset + sectionField(image, image.reloc, rawSize);
  return plan;
}

static bool fitsIn32Bits(const Geometry& plan) { return plan.imageSize <= 0xFFFFFFFFu && plan.fileSize <= 0xFFFFFFFFu; }

uint64_t largestAttachedData(const LauncherImage& image, size_t resourceBytes) {
  // The sizes grow with the block by whole alignments: search the largest
  // length that still fits, from the 32-bit bound downwards.
  uint64_t low = 0, high = 0xFFFFFFFFu;
  // The bisection works because a longer block never makes the plan smaller. Lengths above `high`
  // are known not to fit. Rounding `middle` up is needed for progress: with low 4 and high 5 it
  // tries 5, while rounding down would try 4 again and again.
  while (low < high) {
    uint64_t middle = (low + high + 1) / 2;
    if (fitsIn32Bits(planLauncher(image, middle, resourceBytes))) low = middle;
    else high = middle - 1;
  }
  return low;
}

static void writeAt(FILE* out, const char* name, uint64_t offset, const void* bytes, size_t length) {
  if (!seekFile(out, offset) || fwrite(bytes, 1, length, out) != length) {
    failErrno(std::string(name) + ": cannot write");
  }
}

// Writes at the current file position, so the caller must have placed it. A length of 10000 goes
// out as 4096, 4096 and 1808 bytes.
static void writeZeros(FILE* out, const char* name, uint64_t length) {
  static const char zeros[4096] = {0};
  while (length > 0) {
    size_t part = length < sizeof zeros ? (size_t)length : sizeof zeros;
    if (fwrite(zeros, 1, part, out) != part) failErrno(std::string(name) + ": cannot write");
    length -= part;
  }
}

uint64_t attachedDataOffset(const LauncherImage& image) {
  return sectionField(image, image.rdata, rawOffset) + (uint64_t)image.record + QUARLO_ATTACHED_OFFSET;
}

void writeLauncherHead(FILE* out, const char* name, const LauncherImage& image) {
  // This includes the image's old header and record, which hold their places until finishLauncher
  // knows the block's length. The file position ends up at the first byte of the block.
  writeAt(out, name, 0, image.bytes.data(), (size_t)attachedDataOffset(image));
}

static void putText(std::string& record, size_t at, const std::u16string& text) {
  // No terminator is written, and the rest of the field keeps the image's bytes.
  for (size_t i = 0; i < text.size(); i++) putLittle(record, at + 2 * i, text[i], 2);
}

// The record with the launcher's values; the capacities were checked with the options.
static std::string constantsRecord(const LauncherImage& image, const LauncherSettings& settings,
                                   const WrittenBlock& block) {
  size_t at = sectionField(image, image.rdata, rawOffset) + (size_t)image.record;
  std::string record = image.bytes.substr(at, QUARLO_ATTACHED_OFFSET);
  putLittle(record, QUARLO_LENGTH_OFFSET, block.length, 8);
  putText(record, QUARLO_SPEC_OFFSET, block.spec);
  putText(record, QUARLO_COMPANY_OFFSET, settings.company);
  putText(record, QUARLO_PRODUCT_OFFSET, settings.product);
  putText(record, QUARLO_VERSION_OFFSET, settings.version);
  // A console launcher's lines always reach its console: no box.
  uint32_t options = settings.errorDialog && !image.console ? QUARLO_OPTION_ERROR_DIALOG : 0;
  if (settings.unpackWindow) options |= QUARLO_OPTION_UNPACK_WINDOW;
  if (block.buildIdInSpec) options |= QUARLO_OPTION_BUILD_ID_IN_SPEC;
  if (settings.quickCheck) options |= QUARLO_OPTION_QUICK_CHECK;
  putLittle(record, QUARLO_OPTIONS_OFFSET, options, 4);
  putLittle(record, QUARLO_KEEP_BUILDS_OFFSET, settings.keepBuilds, 4);
  putLittle(record, QUARLO_STREAM_LENGTH_OFFSET, block.streamLength, 8);
  putLittle(record, QUARLO_BUILD_ID_OFFSET, block.buildIdNumber, 8);
  return record;
}

// The image's header with the new section table, sizes and directories.
static std::string launcherHeader(const LauncherImage& image, const Geometry& plan, uint64_t resourceBytes) {
  std::string header = image.bytes.substr(0, readLittle(image.bytes, image.optional + sizeOfHeaders, 4));
  size_t optional = image.optional;
  size_t rdata = sectionHeader(image, image.rdata);
  uint32_t oldRdataRaw = sectionField(image, image.rdata, rawSize);
  putLittle(header, rdata + virtualSize, plan.rdataSize, 4);
  putLittle(header, rdata + rawSize, plan.rdataRaw, 4);

  // .rsrc takes the place of .reloc in the table, .reloc moves one down.
  size_t resource = sectionHeader(image, image.reloc);
  size_t reloc = resource + sectionHeaderSize;
  header.replace(reloc, sectionHeaderSize, image.bytes, resource, sectionHeaderSize);
  putLittle(header, reloc + virtualAddress, plan.relocAddress, 4);
  putLittle(header, reloc + rawOffset, plan.relocOffset, 4);
  std::string resourceHeader(sectionHeaderSize, '\0');
  resourceHeader.replace(0, 5, ".rsrc");
  putLittle(resourceHeader, virtualSize, resourceBytes, 4);
  putLittle(resourceHeader, virtualAddress, plan.resourceAddress, 4);
  putLittle(resourceHeader, rawSize, plan.resourceRaw, 4);
  putLittle(resourceHeader, rawOffset, plan.resourceOffset, 4);
  putLittle(resourceHeader, characteristics, 0x40000040, 4);  // initialised data, readable
  header.replace(resource, sectionHeaderSize, resourceHeader);
  putLittle(header, image.optional - 18, image.sectionCount + 1, 2);  // NumberOfSections in the file header

  uint64_t initialised = readLittle(header, optional + sizeOfInitializedData, 4);
  putLittle(header, optional + sizeOfInitializedData, initialised + plan.rdataRaw - oldRdataRaw + plan.resourceRaw, 4);
  putLittle(header, optional + sizeOfImage, plan.imageSize, 4);
  putLittle(header, optional + checkSum, 0, 4);
  putLittle(header, optional + subsystemField, image.console ? 3 : 2, 2);
  putLittle(header, optional + dataDirectories + 8 * resourceDirectory, plan.resourceAddress, 4);
  putLittle(header, optional + dataDirectories + 8 * resourceDirectory + 4, resourceBytes, 4);
  putLittle(header, optional + dataDirectories + 8 * relocationDirectory, plan.relocAddress, 4);
  return header;
}

// The PE checksum is the file's 16-bit little-endian words added up with the
// carries folded back in, plus the file's length. Folding makes the sum one
// modulo 0xFFFF (0 only for no bits at all), so the pieces of the file are
// added as they are written, in any order, and nothing is read back.
static void addBytes(uint64_t& total, uint64_t offset, const void* bytes, size_t length) {
  const unsigned char* data = (const unsigned char*)bytes;
  // A byte at an even file offset is the low half of its word, one at an odd offset the high half.
  // The parity comes from the file offset and not from the index, so a piece may start anywhere.
  for (size_t i = 0; i < length; i++) total += (uint64_t)data[i] << (((offset + i) & 1) * 8);
}

static void addByteSums(uint64_t& total, uint64_t offset, const ByteSums& sums) {
  // The block's sums are split by position within the block. If the block starts at an odd file
  // offset, its even bytes land in the high halves, so the two sums swap roles.
  total += (offset & 1) ? (sums.even << 8) + sums.odd : sums.even + (sums.odd << 8);
}

static uint32_t peChecksum(uint64_t total, uint64_t fileSize) {
  // Subtracting 1 before and adding it after maps nonzero multiples of 0xFFFF to 0xFFFF instead of
  // 0, as folding does: 0x1FFFE gives 0xFFFF, and 0x12345 gives 0x2346.
  uint64_t folded = total == 0 ? 0 : (total - 1) % 0xFFFF + 1;
  return (uint32_t)(folded + fileSize);
}

void finishLauncher(FILE* out, const char* name, const LauncherImage& image, const LauncherSettings& settings,
                    const ResourceSection& resourceSection, const WrittenBlock& block) {
  size_t resourceBytes = resourceSection.bytes.size();
  Geometry plan = planLauncher(image, block.length, resourceBytes);
  if (!fitsIn32Bits(plan)) failInput("the attached data is too large for a PE image");
  std::string resources = placeResourceSection(resourceSection, (uint32_t)plan.resourceAddress);

  uint64_t blockEnd = attachedDataOffset(image) + block.length;
  if (!seekFile(out, blockEnd)) failErrno(std::string(name) + ": cannot write");
  writeZeros(out, name, plan.resourceOffset - blockEnd);
  writeAt(out, name, plan.resourceOffset, resources.data(), resources.size());
  writeZeros(out, name, plan.resourceRaw - resources.size());
  size_t relocAt = sectionField(image, image.reloc, rawOffset);
  writeAt(out, name, plan.relocOffset, image.bytes.data() + relocAt, sectionField(image, image.reloc, rawSize));

  std::string record = constantsRecord(image, settings, block);
  uint64_t recordAt = attachedDataOffset(image) - QUARLO_ATTACHED_OFFSET;
  writeAt(out, name, recordAt, record.data(), record.size());
  std::string header = launcherHeader(image, plan, resourceBytes);
  writeAt(out, name, 0, header.data(), header.size());

  // The head as it now stands in the file: the image's bytes, the record and the header over them.
  std::string head = image.bytes.substr(0, (size_t)attachedDataOffset(image));
  head.replace((size_t)recordAt, record.size(), record);
  head.replace(0, header.size(), header);
  uint64_t total = 0;
  addBytes(total, 0, head.data(), head.size());
  addByteSums(total, attachedDataOffset(image), block.sums);
  addBytes(total, plan.resourceOffset, resources.data(), resources.size());
  addBytes(total, plan.relocOffset, image.bytes.data() + relocAt, sectionField(image, image.reloc, rawSize));
  uint32_t sum = peChecksum(total, plan.fileSize);
  unsigned char field[4];
  putLittle(field, 0, sum, 4);
  writeAt(out, name, image.optional + checkSum, field, 4);
  if (fflush(out) != 0) failErrno(std::string(name) + ": cannot write");
}
