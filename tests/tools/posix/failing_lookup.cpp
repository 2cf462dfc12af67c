// Preloaded by tests in place of the system's name lookup: the name
// "lookup-fails.invalid" fails as a system error (EAI_SYSTEM) with errno ENETDOWN, as a
// resolver does when the network goes away; every other name is looked up as usual.
#include <dlfcn.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
  if (node && std::strcmp(node, "lookup-fails.invalid") == 0) {
    errno = ENETDOWN;
    return EAI_SYSTEM;
  }
  using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return next ? next(node, service, hints, result) : EAI_FAIL;
}
