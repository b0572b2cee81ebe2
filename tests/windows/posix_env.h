// setenv and unsetenv for the suites built for Windows, from the C runtime's
// _putenv_s (an empty value removes a variable there). Included in front of
// every source of those suites; the same thread-safety as the C runtime's.
#pragma once

#include <stdlib.h>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (overwrite == 0 && getenv(name) != nullptr) return 0;
  return _putenv_s(name, value);
}

inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
