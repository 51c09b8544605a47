#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "platform/dos_service_list.h"
#include "platform/dos_services.h"

namespace veldrim {

// A platform that hands every call to another one unchanged. A platform that changes a few
// services (one that stages faults, one that only counts writes) derives from this and overrides
// those alone.
class DosServicesWrapper : public DosServices {
 public:
  explicit DosServicesWrapper(DosServices& target) : target_(target) {}
  // A copy would stand over the same target while seeming to stand over the original, so a
  // wrapper over another wrapper names that one as a DosServices&.
  DosServicesWrapper(const DosServicesWrapper&) = delete;
  DosServicesWrapper& operator=(const DosServicesWrapper&) = delete;

  DosServices& target() const { return target_; }

// Every service hands the call on as it came; Terminate ends the run below, which never returns.
#define VELDRIM_FORWARD(name, effect, result, member, parameters, arguments) \
  result member parameters override { return target_.member arguments; }
#define VELDRIM_ENDING(name, effect, result, member, parameters, arguments)
  VELDRIM_DOS_SERVICES(VELDRIM_FORWARD, VELDRIM_ENDING)
#undef VELDRIM_FORWARD
#undef VELDRIM_ENDING
  [[noreturn]] void Terminate(uint8_t exit_code) override { EndProcess(target_, exit_code); }
  // A run of marks is not handed on whole unless the wrapper says so (ForwardMarks): by default it
  // comes to this wrapper's own 42h and 40h, one mark at a time, so that a wrapper that changes
  // or watches them misses none.

 protected:
  // For a wrapper whose 42h and 40h of this handle are the target's own.
  MarksWritten ForwardMarks(uint16_t handle, std::span<const uint32_t> offsets, uint8_t byte) {
    return target_.WriteMarks(handle, offsets, byte);
  }

 private:
  DosServices& target_;
};

// The list and DosServices name the same services: a member that the list left out would leave
// the wrapper abstract.
static_assert(!std::is_abstract_v<DosServicesWrapper>);

}  // namespace veldrim
