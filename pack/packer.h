// The packer's command line, run with UTF-8 arguments: its exit code.
#pragma once

int runPacker(int argc, char** argv);
