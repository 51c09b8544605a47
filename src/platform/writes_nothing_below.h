#pragma once

#include "platform/dos_service_list.h"
#include "platform/dos_services_wrapper.h"

namespace veldrim {

// Whether `Platform` carries out itself every service that may write (ServiceEffect::kWrites in
// the list), so that none reaches the platform below unless its override hands it on. A run of
// marks then comes to its own 42h and 40h too, which are among them, unless it serves runs itself.
#define VELDRIM_SERVICE_OVERRIDDEN(name, effect, result, member, parameters, arguments) \
  {ServiceEffect::effect, VELDRIM_WRAPPER_OVERRIDES(Platform, member)},
template <typename Platform>
constexpr bool OverridesEveryWritingService() {
  struct Entry {
    ServiceEffect effect;
    bool overridden;
  };
  const Entry services[] = {
      VELDRIM_DOS_SERVICES(VELDRIM_SERVICE_OVERRIDDEN, VELDRIM_SERVICE_OVERRIDDEN)};
  for (const Entry& service : services) {
    if (service.effect == ServiceEffect::kWrites && !service.overridden) return false;
  }
  return true;
}
#undef VELDRIM_SERVICE_OVERRIDDEN

}  // namespace veldrim

// Holds a platform that must write nothing (a dry run, a pass that only reads the list) to
// override every service that may write, a service added to the list included: it fails to
// compile where the class leaves one to the platform below. What the overrides hand on is the
// class's own choice: the standard handles, which carry the report and the summary, still go
// below. Named once, after the class:
//
//   VELDRIM_WRITES_NOTHING_BELOW(DryRunDos);
#define VELDRIM_WRITES_NOTHING_BELOW(Platform)                                              \
  static_assert(::veldrim::OverridesEveryWritingService<Platform>(), #Platform              \
                " leaves a service that may write to the platform below: it must override " \
                "every service that the list says writes")
