// Where a launcher image keeps its build constants: one record at the end of
// .rdata, the attached-data array last so that the packer can grow it in
// place. Plain defines: the image's assembly and the packer read them too.
#pragma once

// The record starts with this tag, 16 ASCII bytes, so that the packer and an
// inspector find it without a symbol table.
#define QUARLO_CONSTANTS_TAG "Quarlo constants"
#define QUARLO_CONSTANTS_TAG_SIZE 16

// Capacities in UTF-16 units, the ending 0 included.
#define QUARLO_SPEC_CAPACITY 4096
#define QUARLO_NAME_CAPACITY 1024
#define QUARLO_VERSION_CAPACITY 32

// Byte offsets in the record.
#define QUARLO_LENGTH_OFFSET 16
#define QUARLO_SPEC_OFFSET 24
#define QUARLO_COMPANY_OFFSET (QUARLO_SPEC_OFFSET + 2 * QUARLO_SPEC_CAPACITY)
#define QUARLO_PRODUCT_OFFSET (QUARLO_COMPANY_OFFSET + 2 * QUARLO_NAME_CAPACITY)
#define QUARLO_VERSION_OFFSET (QUARLO_PRODUCT_OFFSET + 2 * QUARLO_NAME_CAPACITY)
// What the packer's options turned on (the QUARLO_OPTION_ bits), 32 bits.
#define QUARLO_OPTIONS_OFFSET (QUARLO_VERSION_OFFSET + 2 * QUARLO_VERSION_CAPACITY)
// --keep-builds N: how many older builds stay beside the current one; 0 keeps all. 32 bits.
#define QUARLO_KEEP_BUILDS_OFFSET (QUARLO_OPTIONS_OFFSET + 4)
// The length of the decompressed file stream, the total of the unpack window's bar. 64 bits.
#define QUARLO_STREAM_LENGTH_OFFSET (QUARLO_OPTIONS_OFFSET + 8)
// The build id as a number: its 10 base32 characters (RFC 4648's alphabet),
// 5 bits each, the first one highest. 64 bits; 0 in a launcher of an older packer.
#define QUARLO_BUILD_ID_OFFSET (QUARLO_STREAM_LENGTH_OFFSET + 8)
// 16-byte aligned, like the array the assembler used to place.
#define QUARLO_ATTACHED_OFFSET ((QUARLO_BUILD_ID_OFFSET + 8 + 15) / 16 * 16)

// A fatal line goes into a message box when its stream reaches nobody (a GUI
// launcher started without standard handles, on a visible desktop).
#define QUARLO_OPTION_ERROR_DIALOG 1
// A window with a progress bar while a long first start unpacks.
#define QUARLO_OPTION_UNPACK_WINDOW 2
// The packer placed the build id of the attached data in the spec; only an
// inspector reads it, to tell a block put in place of another.
#define QUARLO_OPTION_BUILD_ID_IN_SPEC 4
// A warm start trusts a record of every file's size and last-write time,
// when the files still show them, instead of checking every file's content.
#define QUARLO_OPTION_QUICK_CHECK 8
// The image's placeholder array: zeros, which the launcher refuses as having no header.
#define QUARLO_PLACEHOLDER_SIZE 16
