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
// 16-byte aligned, like the array the assembler used to place.
#define QUARLO_ATTACHED_OFFSET ((QUARLO_VERSION_OFFSET + 2 * QUARLO_VERSION_CAPACITY + 15) / 16 * 16)
// The image's placeholder array: zeros, which the launcher refuses as having no header.
#define QUARLO_PLACEHOLDER_SIZE 16
