#include "error.h"

#include <errno.h>
#include <string.h>

void failInput(const std::string& message) { throw PackError{PackError::badInput, {message}}; }

void failSystem(const std::string& message) { throw PackError{PackError::failingSystem, {message}}; }

void failErrno(const std::string& message) {
  int code = errno;
  failSystem(message + ": " + strerror(code));
}

void failOnProblems(const std::vector<std::string>& problems) {
  if (!problems.empty()) throw PackError{PackError::badInput, problems};
}
