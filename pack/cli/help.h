// The text of --help and --tool-version.
#pragma once

extern const char* const toolVersion;
void printHelp();
void printToolVersion();
