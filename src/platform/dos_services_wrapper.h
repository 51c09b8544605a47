#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "platform/dos_service_list.h"
#include "platform/dos_services.h"

namespace veldrim {

template <typename Wrapper>
class DosServicesWrapper;

// Every service handed to another platform as it came: what each DosServicesWrapper is made of.
// Only a DosServicesWrapper makes one, so that no wrapper goes without its choice for a run of
// marks.
class DosServicesForwarder : public DosServices {
 public:
  // A copy would stand over the same target while seeming to stand over the original, so a
  // wrapper over another wrapper names that one as a DosServices&.
  DosServicesForwarder(const DosServicesForwarder&) = delete;
  DosServicesForwarder& operator=(const DosServicesForwarder&) = delete;

  DosServices& target() const { return target_; }

// Every service hands the call on as it came; Terminate ends the run below, which never returns.
#define VELDRIM_FORWARD(name, effect, result, member, parameters, arguments) \
  result member parameters override { return target_.member arguments; }
#define VELDRIM_ENDING(name, effect, result, member, parameters, arguments)
  VELDRIM_DOS_SERVICES(VELDRIM_FORWARD, VELDRIM_ENDING)
#undef VELDRIM_FORWARD
#undef VELDRIM_ENDING
  [[noreturn]] void Terminate(uint8_t exit_code) override { EndProcess(target_, exit_code); }

 private:
  template <typename Wrapper>
  friend class DosServicesWrapper;
  explicit DosServicesForwarder(DosServices& target) : target_(target) {}

  DosServices& target_;
};

// The list and DosServices name the same services: a member that the list left out would leave
// the forwarding abstract.
static_assert(!std::is_abstract_v<DosServicesForwarder>);

// Whether the class `Wrapper` carries out the service `member` itself: the member that its name
// finds is declared in a class other than the forwarding one (Wrapper's own, or one between).
// Wrapper declares its overrides public.
#define VELDRIM_WRAPPER_OVERRIDES(Wrapper, member) \
  (!std::is_same_v<decltype(&Wrapper::member), decltype(&::veldrim::DosServicesForwarder::member)>)

// Whether `Wrapper` carries out one of the calls that a mark is made of.
#define VELDRIM_OVERRIDDEN(name, effect, result, member, parameters, arguments) \
  VELDRIM_WRAPPER_OVERRIDES(Wrapper, member),
template <typename Wrapper>
constexpr bool ChangesTheCallsOfAMark() {
  const bool overridden[] = {VELDRIM_MARK_SERVICES(VELDRIM_OVERRIDDEN)};
  for (const bool one : overridden) {
    if (one) return true;
  }
  return false;
}
#undef VELDRIM_OVERRIDDEN

// A platform that hands every call to another one unchanged. A platform that changes a few
// services (one that stages faults, one that only counts writes) derives from this, naming
// itself, and overrides those alone:
//
//   class LineFeedListDos final : public DosServicesWrapper<LineFeedListDos> { ... };
//
// A run of marks goes below whole where the wrapper overrides none of the calls that a mark is
// made of (VELDRIM_MARK_SERVICES). Where it overrides one, the run comes to the wrapper's own 42h
// and 40h, one mark at a time, so that a wrapper that changes or watches them misses none. The
// choice is the compiler's, made of the wrapper's class; a wrapper says nothing of it.
template <typename Wrapper>
class DosServicesWrapper : public DosServicesForwarder {
 public:
  explicit DosServicesWrapper(DosServices& target) : DosServicesForwarder(target) {}

  MarksWritten WriteMarks(uint16_t handle, std::span<const uint32_t> offsets,
                          uint8_t byte) override {
    if constexpr (ChangesTheCallsOfAMark<Wrapper>()) {
      return DosServices::WriteMarks(handle, offsets, byte);
    } else {
      return target().WriteMarks(handle, offsets, byte);
    }
  }
};

}  // namespace veldrim
