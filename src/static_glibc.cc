// Replacements, in the fully static Linux executable, for the glibc functions
// that would load the host's shared libraries at run time (name services and
// dynamic loading): in a static executable they work only on a host with the
// very glibc the executable was linked with, and crash or misbehave elsewhere.
//
// Linked with `-Wl,--wrap=NAME` (cmake/static.cmake), so every call from a
// library lands here. None is reached by the provider: names resolve through
// c-ares without services lookups, gRPC serves on a Unix socket, and OpenSSL
// loads no modules. Each fails the way its caller expects of a host that
// lacks the facility. Thread-safe: no state.
#include <dlfcn.h>
#include <netdb.h>

#include <cstddef>

extern "C" {

// No modules can be loaded into a static executable.
void* __wrap_dlopen(const char* /*file*/, int /*mode*/) { return nullptr; }

// Names resolve through c-ares (api/resolver.h).
int __wrap_getaddrinfo(const char* /*node*/, const char* /*service*/,
                       const struct addrinfo* /*hints*/, struct addrinfo** res) {
  if (res != nullptr) *res = nullptr;
  return EAI_FAIL;
}

struct hostent* __wrap_gethostbyname(const char* /*name*/) {
  h_errno = NO_RECOVERY;
  return nullptr;
}

// No services database: callers take ports as numbers.
struct servent* __wrap_getservbyname(const char* /*name*/, const char* /*proto*/) {
  return nullptr;
}

int __wrap_getservbyport_r(int /*port*/, const char* /*proto*/, struct servent* /*result_buf*/,
                           char* /*buf*/, size_t /*buflen*/, struct servent** result) {
  *result = nullptr;
  return 0;
}

}  // extern "C"
