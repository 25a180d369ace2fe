// The names of the spec tokens, in the order expandSpec compares them. The
// packer takes the same list, so that it refuses at pack time a spec that a
// launcher could never expand. Each entry is TOKEN(NAME).
#pragma once

#define QUARLO_SPEC_TOKENS(TOKEN)                                                                  \
  TOKEN(TEMP) TOKEN(PROGRAM) TOKEN(PROGRAM_BASE) TOKEN(PROGRAM_DIR) TOKEN(PID) TOKEN(HOME)         \
  TOKEN(CACHE_DIR) TOKEN(COMPANY) TOKEN(PRODUCT) TOKEN(VERSION) TOKEN(FILE_VERSION)                \
  TOKEN(PRODUCT_VERSION) TOKEN(RANDOM) TOKEN(TIME_US) TOKEN(TIME)
