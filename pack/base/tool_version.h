// The version of quarlo-pack: --version prints it, --json and the manual page
// name it, --verify names the packer by it, and quarlo-pack.exe's own version
// resource carries it (the build reads it from the line below).
#pragma once

static const char toolVersion[] = "1.0.0";
