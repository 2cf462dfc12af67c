// Preloaded by tests in place of the system's name lookup: the name
// "lookup-fails.invalid" is no numeric address, and its lookup fails as a system error
// (EAI_SYSTEM) with errno ENETDOWN, as a resolver's does when the network goes away;
// every other name is looked up as usual.
#include <dlfcn.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
  if (node && std::strcmp(node, "lookup-fails.invalid") == 0) {
    // Not written as numbers; the resolver's own failure leaves its errno on its thread.
    if (hints && (hints->ai_flags & AI_NUMERICHOST) != 0) return EAI_NONAME;
    errno = ENETDOWN;
    return EAI_SYSTEM;
  }
  using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return next ? next(node, service, hints, result) : EAI_FAIL;
}
