/* The build constants of a launcher image: placeholders that the packer
   overwrites in every launcher it writes. They live in an object of their
   own, so no compiler sees their values, and in the section .quarlo, which
   resources/launcher.ld places last in .rdata. */
#include "constants_layout.h"

	.section .quarlo,"dr"
	.balign 16
constantsTag:
	.ascii QUARLO_CONSTANTS_TAG
	.globl attachedDataLength
attachedDataLength:
	.quad 0
	.globl targetSpec
targetSpec:
	.fill QUARLO_SPEC_CAPACITY, 2, 0
	.globl companyName
companyName:
	.fill QUARLO_NAME_CAPACITY, 2, 0
	.globl productName
productName:
	.fill QUARLO_NAME_CAPACITY, 2, 0
	.globl versionText
versionText:
	.fill QUARLO_VERSION_CAPACITY, 2, 0
	.globl launcherOptions
launcherOptions:
	.long 0
	.globl keptBuilds
keptBuilds:
	.long 0
	.globl streamLength
streamLength:
	.quad 0
	.globl packedBuildId
packedBuildId:
	.quad 0
	.balign 16
	.globl attachedData
attachedData:
	.fill QUARLO_PLACEHOLDER_SIZE, 1, 0
