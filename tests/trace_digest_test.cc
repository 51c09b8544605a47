// The run's DOS calls, pinned as one digest: many scripted runs on the simulated platform (fixed
// lists with every call of their clean run faulted in turn, and a few hundred generated lists with
// staged faults), each made without a listener and with one, and every call of every trace, with
// its arguments and result, hashed together with the exit code, the console and the target. A
// change that moves, adds or drops one call anywhere changes the digest; a change that should not
// (what the run tells its listener, say) leaves it as it is.

#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/run_observer.h"
#include "support/program_harness.h"

namespace veldrim::testing {
namespace {

// 64-bit FNV-1a, fed field by field.
class Digest {
 public:
  void Add(std::string_view bytes) {
    Add(static_cast<uint64_t>(bytes.size()));
    for (const char byte : bytes) Mix(static_cast<uint8_t>(byte));
  }
  void Add(uint64_t number) {
    for (int shift = 0; shift < 64; shift += 8) Mix(static_cast<uint8_t>(number >> shift));
  }
  uint64_t value() const { return value_; }

 private:
  void Mix(uint8_t byte) {
    value_ ^= byte;
    value_ *= 0x100000001B3ull;
  }
  uint64_t value_ = 0xCBF29CE484222325ull;
};

void AddCall(Digest& digest, const DosCall& call) {
  digest.Add(static_cast<uint64_t>(call.service));
  digest.Add(call.name);
  digest.Add(call.handle);
  digest.Add(call.value);
  digest.Add(static_cast<uint64_t>(call.result.index()));
  if (const auto* returned = std::get_if<Returned>(&call.result)) digest.Add(returned->value);
  if (const auto* text = std::get_if<ReturnedText>(&call.result)) digest.Add(text->text);
  if (const auto* refused = std::get_if<Refused>(&call.result)) {
    digest.Add(static_cast<uint64_t>(refused->dos_error));
  }
  if (const auto* critical = std::get_if<CriticalErrorRaised>(&call.result)) {
    digest.Add(critical->error_code);
    digest.Add(static_cast<uint64_t>(critical->device));
  }
}

// A listener that looks at everything it is told and changes nothing.
class LookingListener final : public RunObserver {
 public:
  void ListBegins(std::span<const uint8_t> bytes) override { Look(bytes.size()); }
  void FieldRejected(const Place& place, std::string_view text, RunError error) override {
    Look(place.record + place.line + text.size() + CodeOf(error));
  }
  void PositionBelowOne(const Place& place, std::string_view text) override {
    Look(place.record + text.size());
  }
  void DigitsJoined(const Place& place, char joiner, std::string_view before,
                    std::string_view after) override {
    Look(place.record + static_cast<uint8_t>(joiner) + before.size() + after.size());
  }
  void ErrorRaised(RunError code, ErrorLocation location) override {
    Look(CodeOf(code) + location.offset);
  }

 private:
  void Look(uint64_t value) { seen_ += value; }
  uint64_t seen_ = 0;
};

enum class FaultKind { kRefusal, kCritical, kShortWrite };

struct StagedFault {
  Service service;
  int nth;
  FaultKind kind;
};

struct Scenario {
  std::string list;
  bool list_is_device = false;
  std::optional<std::string> target = std::nullopt;  // nullopt: missing
  bool target_is_device = false;
  bool target_read_only = false;
  bool console = false;
};

struct Outcome {
  std::vector<DosCall> trace;
  uint8_t exit_code = 0;
  std::string console;
  std::optional<std::string> target;
};

Outcome Run(const Scenario& scenario, const std::vector<StagedFault>& faults, bool listening) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  if (!scenario.console) dos.SetStandardOutput(HandleKind::kFile);
  for (int key = 0; key < 3; ++key) dos.PressKey('x');
  if (scenario.list_is_device) {
    dos.AddCharacterDevice(kPositionListPath, 0x0080, scenario.list);
  } else {
    dos.AddFile(kPositionListPath, scenario.list);
  }
  if (scenario.target_is_device) {
    dos.AddCharacterDevice(kTargetPath, 0x0080);
  } else if (scenario.target) {
    dos.AddFile(kTargetPath, *scenario.target, scenario.target_read_only);
  }
  for (const StagedFault& fault : faults) {
    switch (fault.kind) {
      case FaultKind::kRefusal:
        platform.Refuse(fault.service, fault.nth, DosError::kAccessDenied, DosError::kAccessDenied);
        break;
      case FaultKind::kCritical:
        platform.RaiseCriticalError(fault.service, fault.nth, 0x02, CriticalDevice::kDisk);
        break;
      case FaultKind::kShortWrite:
        platform.ShortWrite(fault.nth, 0);
        break;
    }
  }
  LookingListener listener;
  Outcome outcome;
  outcome.exit_code =
      RunUntilTerminate(platform, [&] { RunProgram(platform, listening ? &listener : nullptr); });
  outcome.trace = platform.trace();
  outcome.console = dos.console_output();
  outcome.target = dos.FileContents(kTargetPath);
  return outcome;
}

int runs = 0;

// Runs the scenario without a listener and with one, checks that both make the same calls, and
// adds the run to the digest; the clean trace's calls, for the faults to stage on.
std::vector<DosCall> AddRun(Digest& digest, const Scenario& scenario,
                            const std::vector<StagedFault>& faults) {
  ++runs;
  const Outcome alone = Run(scenario, faults, false);
  const Outcome listened = Run(scenario, faults, true);
  EXPECT_EQ(FormatTrace(alone.trace), FormatTrace(listened.trace)) << scenario.list;
  EXPECT_EQ(alone.exit_code, listened.exit_code);
  for (const DosCall& call : alone.trace) AddCall(digest, call);
  digest.Add(alone.exit_code);
  digest.Add(alone.console);
  digest.Add(alone.target.value_or("(none)"));
  return alone.trace;
}

// Every call of the clean trace but the end, faulted in turn with each kind of fault it can meet.
void AddEveryFault(Digest& digest, const Scenario& scenario) {
  const std::vector<DosCall> clean = AddRun(digest, scenario, {});
  std::vector<int> seen(std::size(kServices), 0);
  for (const DosCall& call : clean) {
    const int nth = ++seen[static_cast<size_t>(call.service)];
    if (call.service == Service::kTerminate) continue;
    AddRun(digest, scenario, {{call.service, nth, FaultKind::kRefusal}});
    AddRun(digest, scenario, {{call.service, nth, FaultKind::kCritical}});
    if (call.service == Service::kWriteHandle) {
      AddRun(digest, scenario, {{call.service, nth, FaultKind::kShortWrite}});
    }
  }
}

// A list of more than one buffer, its second read made inside a field.
std::string LongList() {
  const std::string first_records = "3,7\r\n10,0\r\n1,-5\r\n";
  return first_records + std::string(511 - first_records.size(), ' ') + "20,100\r\n";
}

// Many records whose marks go to DOS as runs.
std::string ManyRecords() {
  std::string list;
  for (int record = 1; record <= 150; ++record) {
    list += std::to_string((record * 37) % 200 + 1) + "," + std::to_string(record) + "\r\n";
  }
  return list;
}

std::vector<Scenario> FixedScenarios() {
  const std::string target = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  return {
      {.list = LongList(), .target = "ABCDEFGHIJKLMNOP"},
      {.list = LongList(), .target = "ABCDEFGHIJKLMNOP", .console = true},
      {.list = LongList()},
      {.list = "3,7\r\n1,0\r\n", .list_is_device = true, .target_is_device = true},
      {.list = ManyRecords(), .target = target},
      {.list = "1,0\r\n2,0\r\n", .target = target, .target_read_only = true},
      {.list = "1,0\r\n3 4 0,5\r\n", .target = target},
      {.list = "1,0\r\n99999999999,0\r\n", .target = target},
      {.list = "1\n2,0\r\n", .target = target},
      {.list = "1;2,0\r\n", .target = target},
      {.list = "5,0\r\n\r\n", .target = target},
      {.list = "\xEF\xBB\xBF"
               "4,0\r\n",
       .target = target},
      {.list = "1,0\r\n2\t3,0\r\n", .target = target},
      {.list = std::string("1,0\r\n2\0"
                           "3,0\r\n",
                           11),
       .target = target},
      {.list = "\"4\",0\r\n1e2,5%\r\n7#,1!\r\n", .target = target},
      {.list = "", .target = target},
  };
}

// A small generator whose sequence is the same on every platform.
class Sequence {
 public:
  explicit Sequence(uint64_t seed) : state_(seed) {}
  uint32_t Below(uint32_t bound) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33) % bound;
  }

 private:
  uint64_t state_;
};

std::string GeneratedList(Sequence& sequence) {
  static const char* const kFields[] = {
      "1",  "2",  "17",          "40", "0",     "-3", "65535", "&H1F", "1e1",   "2.5",  "7%",
      "1&", "3#", "99999999999", "x",  "\"5\"", "",   "0x1F",  "12;3", "  8  ", "32768"};
  static const std::string_view kSeparators[] = {
      ",", ", ", " ", "\r\n", "\n", "\t", "\r\n\r\n", ";", std::string_view("\0", 1)};
  std::string list;
  const uint32_t fields = sequence.Below(24);
  for (uint32_t field = 0; field < fields; ++field) {
    list += kFields[sequence.Below(std::size(kFields))];
    list += kSeparators[sequence.Below(std::size(kSeparators))];
  }
  if (sequence.Below(4) != 0) list += "\r\n";
  return list;
}

void AddGeneratedRuns(Digest& digest) {
  Sequence sequence(27);
  for (int run = 0; run < 300; ++run) {
    Scenario scenario;
    scenario.list = GeneratedList(sequence);
    const uint32_t kind = sequence.Below(8);
    if (kind == 0) {
      scenario.target = std::nullopt;
    } else if (kind == 1) {
      scenario.list_is_device = true;
      scenario.target_is_device = true;
    } else {
      scenario.target = std::string(sequence.Below(64), 'A');
    }
    scenario.console = sequence.Below(5) == 0;
    const std::vector<DosCall> clean = AddRun(digest, scenario, {});
    for (int staged = 0; staged < 2 && !clean.empty(); ++staged) {
      const DosCall& call = clean[sequence.Below(static_cast<uint32_t>(clean.size()))];
      if (call.service == Service::kTerminate) continue;
      int count = 0;
      for (const DosCall& made : clean) count += made.service == call.service ? 1 : 0;
      const int nth = static_cast<int>(sequence.Below(static_cast<uint32_t>(count))) + 1;
      FaultKind fault = sequence.Below(2) == 0 ? FaultKind::kRefusal : FaultKind::kCritical;
      if (call.service == Service::kWriteHandle && sequence.Below(3) == 0) {
        fault = FaultKind::kShortWrite;
      }
      AddRun(digest, scenario, {{call.service, nth, fault}});
    }
  }
}

std::string Hex(uint64_t value) {
  std::ostringstream text;
  text << std::hex << std::setw(16) << std::setfill('0') << value;
  return text.str();
}

TEST(TraceDigestTest, EveryScriptedRunMakesTheCallsItMadeBefore) {
  Digest digest;
  for (const Scenario& scenario : FixedScenarios()) AddEveryFault(digest, scenario);
  AddGeneratedRuns(digest);
  RecordProperty("runs", runs);
  EXPECT_EQ(Hex(digest.value()), "cf610a05029c9bd2")
      << "the run's DOS calls changed; a change that means to move a call updates this digest "
         "with its reason";
}

}  // namespace
}  // namespace veldrim::testing
