/*
 * Hands the arguments on unchanged and returns runPacker's exit code.
 */
#include "../packer.h"

int main(int argc, char** argv) { return runPacker(argc, argv); }
