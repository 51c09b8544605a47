#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/dos_services.h"
#include "runtime/run_observer.h"

namespace veldrim {

// What the pass tells: the first join, and the fields' texts (FieldRead) to a listener that wants
// them, so that the rest of what the run tells is heard by nobody.
class JoinListener : public RunObserver {
 public:
  // Whether the listener has heard all it wants of the fields: the pass ends after the field that
  // made it so.
  virtual bool HeardEnough() const { return false; }

  void ListBegins(std::span<const uint8_t> /*bytes*/) final {}
  void FieldRejected(const Place& /*place*/, std::string_view /*text*/, RunError /*error*/) final {}
  void PositionBelowOne(const Place& /*place*/, std::string_view /*text*/) final {}
  void ErrorRaised(RunError /*code*/, ErrorLocation /*location*/) final {}

 protected:
  ~JoinListener() = default;
};

// Runs the program over `below` to learn how its reader reads the list, before the run itself:
// on a platform that opens nothing but the list and writes nothing (the target is never opened,
// and its writes take every byte, so that a target that could only be written is marked as the
// run would mark it), with nothing on the console and no key waited for. The first field that the
// reader tells of as joined is told to `joins` (DigitsJoined) and ends the pass there; so does a
// field after which `joins` has heard enough, where it wants the fields' texts.
// Returns whether one was told; it returns after every end of the program's run, with every
// handle the pass opened closed and what start-up set given back. Throws nothing and takes no
// memory beyond its frame, so the DOS program can call it.
bool RunListPass(DosServices& below, JoinListener& joins);

}  // namespace veldrim
