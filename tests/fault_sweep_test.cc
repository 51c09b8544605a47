// The fault sweep: a few fixed runs are first made without a fault and their platform calls
// recorded; then the whole program is run again, once for every call of that run and every fault
// that call can meet, on a fresh simulated platform. Each rerun must stop with the report that the
// failure rules give for that call and fault, close what it opened, and leave the target holding
// exactly the marks written before the failing call.
//
// The expected outcome comes from `Oracle`, a table of the failure rules keyed by the call's role
// in the run and its step; it never looks at what the program did. The plan of each fixed run
// (which calls it makes, in which step) is written down from the run's rules too, and the clean
// run's trace must match it call for call, so a platform call that the table does not know fails
// the sweep.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/expected_error_outcomes.h"
#include "support/expected_messages.h"
#include "support/program_harness.h"
#include "support/whole_run_reference_model.h"

namespace veldrim::testing {
namespace {

// ---------------------------------------------------------------------------------------------
// Faults.

// As DOS numbers them, which is how the expected rules take them.
struct Refusal {
  uint16_t dos_error;
  uint16_t extended_error;
};
struct CriticalFault {
  uint8_t code;
  CriticalDevice device;
};
// The write takes no byte, as on a full disk.
struct ShortWriteFault {};
// The directory cannot take the entry that a create makes.
struct DirectoryFullFault {};
using Fault = std::variant<Refusal, CriticalFault, ShortWriteFault, DirectoryFullFault>;

std::string Describe(const Fault& fault) {
  if (const auto* refusal = std::get_if<Refusal>(&fault)) {
    return "refused with DOS error " + std::to_string(refusal->dos_error) + ", extended " +
           HexNumber(refusal->extended_error, 2);
  }
  if (const auto* critical = std::get_if<CriticalFault>(&fault)) {
    return "critical error " + HexNumber(critical->code, 2) +
           (critical->device == CriticalDevice::kDisk ? " on a disk" : " on a character device");
  }
  if (std::holds_alternative<ShortWriteFault>(fault)) return "a write that takes no byte";
  return "a full directory";
}

// A full directory is a state of the simulated drive; the other faults are staged on the
// platform over it.
void Stage(SimulatedDos& dos, FaultStagingDos& platform, Service service, int nth,
           const Fault& fault) {
  if (const auto* refusal = std::get_if<Refusal>(&fault)) {
    platform.Refuse(service, nth, static_cast<DosError>(refusal->dos_error),
                    static_cast<DosError>(refusal->extended_error));
  } else if (const auto* critical = std::get_if<CriticalFault>(&fault)) {
    platform.RaiseCriticalError(service, nth, critical->code, critical->device);
  } else if (std::holds_alternative<ShortWriteFault>(fault)) {
    platform.ShortWrite(nth, 0);
  } else {
    dos.SetDirectoryFull(true);
  }
}

std::vector<Fault> Refusals(std::initializer_list<Refusal> refusals) {
  return {refusals.begin(), refusals.end()};
}

// Every critical error code, on both kinds of device.
std::vector<Fault> EveryCriticalError() {
  std::vector<Fault> faults;
  for (uint8_t code = 0; code <= 0x0F; ++code) {
    faults.push_back(CriticalFault{code, CriticalDevice::kDisk});
    faults.push_back(CriticalFault{code, CriticalDevice::kCharacter});
  }
  return faults;
}

std::vector<Fault> Join(std::vector<Fault> first, const std::vector<Fault>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// ---------------------------------------------------------------------------------------------
// The service table: every platform service the run may call, the faults it is swept with, and
// why the others do not apply.

struct ServiceRow {
  Service service;
  std::vector<Fault> faults;
  std::string_view left_out;
};

// Refusals that the access-denied mapping tells apart: sharing and lock violation, and another
// extended error.
constexpr Refusal kSharingViolation{5, 0x20};
constexpr Refusal kLockViolation{5, 0x21};
constexpr Refusal kPlainAccessDenied{5, 0x05};
constexpr Refusal kInvalidHandle{6, 6};

const std::vector<ServiceRow>& ServiceRows() {
  static const std::vector<ServiceRow> rows = {
      {Service::kGetVersion, {}, "30h has no failure return on any DOS"},
      {Service::kEnvironmentValue,
       {},
       "reading the environment block is no DOS call and cannot fail"},
      {Service::kCoprocessorPresent,
       {},
       "the BIOS equipment list has no failure; a missing coprocessor is a set-up, not a fault"},
      {Service::kCoprocessorPassesTest,
       {},
       "a failing coprocessor test is the fatal start-up message, swept with the start-up tests"},
      {Service::kGetCriticalErrorVector, {}, "35h has no failure return"},
      {Service::kSetCriticalErrorVector, {}, "25h has no failure return"},
      {Service::kGetProcessorExceptionVector, {}, "35h has no failure return"},
      {Service::kSetProcessorExceptionVector, {}, "25h has no failure return"},
      {Service::kGetBreakChecking, {}, "33h has no failure return"},
      {Service::kSetBreakChecking, {}, "33h has no failure return"},
      {Service::kCurrentDrive, {}, "19h has no failure return"},
      {Service::kCurrentDirectory, Refusals({{15, 15}, {5, 5}, {3, 3}}),
       "47h reads DOS's own table of current directories and touches no device, so it meets no "
       "critical error"},
      {Service::kOpenHandle,
       Join(Refusals({{2, 2},
                      {3, 3},
                      {4, 4},
                      kSharingViolation,
                      kLockViolation,
                      kPlainAccessDenied,
                      {12, 12}}),
            EveryCriticalError()),
       "an open writes nothing and makes no directory entry"},
      {Service::kCreateHandle,
       Join(Join(Refusals({{5, 0x52},
                           kSharingViolation,
                           kLockViolation,
                           kPlainAccessDenied,
                           {2, 2},
                           {3, 3},
                           {4, 4}}),
                 EveryCriticalError()),
            {DirectoryFullFault{}}),
       "a create transfers no data"},
      {Service::kCloseHandle,
       Join(Refusals({kSharingViolation, kLockViolation, kPlainAccessDenied, kInvalidHandle}),
            EveryCriticalError()),
       "a close transfers no data"},
      {Service::kReadHandle,
       Join(Refusals({kSharingViolation, kLockViolation, kPlainAccessDenied, kInvalidHandle}),
            EveryCriticalError()),
       "a read that delivers fewer bytes is no fault: the next read asks again"},
      {Service::kWriteHandle,
       Join(Join(Refusals({kSharingViolation, kLockViolation, kPlainAccessDenied, kInvalidHandle}),
                 EveryCriticalError()),
            {ShortWriteFault{}}),
       "a write makes no directory entry"},
      {Service::kMoveFilePointer,
       Join(Refusals({{1, 1}, kInvalidHandle, kSharingViolation}), EveryCriticalError()),
       "a positioning transfers no data"},
      {Service::kGetDeviceInformation,
       Join(Refusals({{1, 1}, kInvalidHandle}), EveryCriticalError()), "4400h transfers no data"},
      {Service::kSetDeviceInformation,
       Join(Refusals({{1, 1}, kInvalidHandle, kSharingViolation}), EveryCriticalError()),
       "4401h transfers no data"},
      {Service::kGetExtendedError,
       {},
       "59h has no failure return and touches no device; it is only called after a failure, so "
       "it is never in a clean run"},
      {Service::kDiskReset,
       {},
       "0Dh has no failure return; only called by the critical-error handler, where its own "
       "critical errors are swept by DiskResetInsideTheHandlerIsAnsweredWithIgnore"},
      {Service::kDirectConsoleOutput,
       {},
       "06h has no failure return; only the report writes, never a clean run"},
      {Service::kFlushAndReadKey,
       {},
       "0Ch has no failure return; only the exit prompt waits for a key"},
      {Service::kTerminate, {}, "4Ch does not return, so it cannot fail"},
      {Service::kMarkPlainRecords,
       {},
       "no DOS function: the fault staging answers it as DOS does, not served, before any call, "
       "and a host that serves it falls back to the record-by-record way itself"},
  };
  return rows;
}

const ServiceRow* FindRow(Service service) {
  for (const ServiceRow& row : ServiceRows()) {
    if (row.service == service) return &row;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The fixed runs and their plans.

constexpr uint16_t kListHandle = 5;
constexpr uint16_t kTargetHandle = 6;
constexpr uint16_t kDeviceInformation = 0x0080;  // a character device that is not the console

struct FixedRun {
  std::string name;
  std::string list;  // the bytes of "white.dat", or the input of the device of that name
  bool list_is_device = false;
  std::optional<std::string> target = std::nullopt;  // nullopt: "doom.wad" is missing
  bool target_is_device = false;
  std::vector<int32_t> positions;  // the positions of the records, in list order
  // The steps in which the list's reads are made: those of record i (before its write), then
  // those of the end-of-file test that ends the loop.
  std::vector<std::vector<Step>> reads_per_record;
  std::vector<Step> final_reads;
  // Standard input and output are the console, so every failed run ends with the exit prompt;
  // otherwise standard output is a file and the prompt is not shown.
  bool console = false;
};

void PrintTo(const FixedRun& run, std::ostream* stream) { *stream << run.name; }

// Four records over a list of 519 bytes: the first block of 512 bytes ends inside the fourth
// record's position, "20", whose "2" is byte 511 and whose "0" is byte 512, so the second read is
// made while that field is read. The third read gives 0 bytes in the last end-of-file test.
std::string LongList() {
  const std::string first_records = "3,7\r\n10,0\r\n1,-5\r\n";
  const size_t last_byte_of_first_block = 511;
  return first_records + std::string(last_byte_of_first_block - first_records.size(), ' ') +
         "20,100\r\n";
}

const std::vector<std::vector<Step>> kLongListReads = {
    {Step::kAtEndOfFile}, {}, {}, {Step::kReadPosition}};

FixedRun ExistingTargetRun() {
  return {.name = "existing target",
          .list = LongList(),
          .target = "ABCDEFGHIJKLMNOP",
          .positions = {3, 10, 1, 20},
          .reads_per_record = kLongListReads,
          .final_reads = {Step::kAtEndOfFile}};
}

FixedRun ExistingTargetOnTheConsoleRun() {
  FixedRun run = ExistingTargetRun();
  run.name = "existing target on the console";
  run.console = true;
  return run;
}

FixedRun MissingTargetRun() {
  return {.name = "missing target",
          .list = LongList(),
          .positions = {3, 10, 1, 20},
          .reads_per_record = kLongListReads,
          .final_reads = {Step::kAtEndOfFile}};
}

// Both names are character devices: the list is read one byte per read, the target is written
// without positioning. Of each record "3,7\r\n", the end-of-file test reads the "3" and gives it
// back, the position's field reads the comma, and the second value's field reads "7", CR and LF.
FixedRun DeviceRun() {
  const std::vector<Step> record_reads = {Step::kAtEndOfFile, Step::kReadPosition,
                                          Step::kReadSecondValue, Step::kReadSecondValue,
                                          Step::kReadSecondValue};
  return {.name = "character devices",
          .list = "3,7\r\n1,0\r\n",
          .list_is_device = true,
          .target_is_device = true,
          .positions = {3, 1},
          .reads_per_record = {record_reads, record_reads},
          .final_reads = {Step::kAtEndOfFile}};
}

// What a call does in the run; the failure rules differ by role.
enum class Role {
  kStartup,                    // start-up set-up and queries
  kStandardHandleInformation,  // 4400h of handle 1 or 0
  kQualifyPath,                // 19h and 47h of an open
  kOpenList,
  kOpenTarget,  // the first open of the target
  kCreateTarget,
  kCloseCreated,
  kOpenTargetAgain,
  kDeviceInformation,  // 4400h of a file just opened
  kRawMode,            // 4401h of a device just opened
  kReadList,
  kMoveTarget,
  kWriteTarget,
  kCloseTarget,
  kCloseList,
  kGiveBack,  // what the end of the run gives back, and the terminate
};

struct PlannedCall {
  Service service;
  Step step;
  Role role;
  int nth = 0;                    // its number among the calls of its service, from 1
  uint16_t handle = 0;            // the handle of the file it works on
  bool character_device = false;  // that file is a character device
  int marks_before = 0;           // writes completed before the call
  int closes_before = 0;          // closes made before the call
  bool list_in_table = false;     // the entries in the file table when the call is made
  bool target_in_table = false;
  bool target_created = false;     // the create of a missing target has completed
  bool output_flag_known = false;  // start-up has read the output handle's device information
};

struct PlannedFile {
  uint16_t handle;
  bool character_device;
};

class Plan {
 public:
  explicit Plan(const FixedRun& run) {
    Add(Service::kGetVersion, Step::kStartup, Role::kStartup);
    Add(Service::kEnvironmentValue, Step::kStartup, Role::kStartup);
    Add(Service::kCoprocessorPresent, Step::kStartup, Role::kStartup);
    Add(Service::kCoprocessorPassesTest, Step::kStartup, Role::kStartup);
    Add(Service::kGetProcessorExceptionVector, Step::kStartup, Role::kStartup);
    Add(Service::kGetProcessorExceptionVector, Step::kStartup, Role::kStartup);
    Add(Service::kGetCriticalErrorVector, Step::kStartup, Role::kStartup);
    Add(Service::kSetProcessorExceptionVector, Step::kStartup, Role::kStartup);
    Add(Service::kSetProcessorExceptionVector, Step::kStartup, Role::kStartup);
    Add(Service::kSetCriticalErrorVector, Step::kStartup, Role::kStartup);
    Add(Service::kGetDeviceInformation, Step::kStartup, Role::kStandardHandleInformation);
    output_flag_known_ = true;
    Add(Service::kGetDeviceInformation, Step::kStartup, Role::kStandardHandleInformation);
    Add(Service::kGetBreakChecking, Step::kStartup, Role::kStartup);
    Add(Service::kSetBreakChecking, Step::kStartup, Role::kStartup);

    const Step open_list = Step::kOpenPositionList;
    Add(Service::kCurrentDrive, open_list, Role::kQualifyPath);
    Add(Service::kCurrentDirectory, open_list, Role::kQualifyPath);
    Add(Service::kOpenHandle, open_list, Role::kOpenList, kListHandle, run.list_is_device);
    list_in_table_ = true;
    Add(Service::kGetDeviceInformation, open_list, Role::kDeviceInformation, kListHandle,
        run.list_is_device);
    if (run.list_is_device) {
      Add(Service::kSetDeviceInformation, open_list, Role::kRawMode, kListHandle, true);
    }

    const Step open_target = Step::kOpenTarget;
    const bool target_missing = !run.target && !run.target_is_device;
    Add(Service::kCurrentDrive, open_target, Role::kQualifyPath);
    Add(Service::kCurrentDirectory, open_target, Role::kQualifyPath);
    Add(Service::kOpenHandle, open_target, Role::kOpenTarget, kTargetHandle, run.target_is_device);
    if (target_missing) {
      Add(Service::kCreateHandle, open_target, Role::kCreateTarget, kTargetHandle);
      target_created_ = true;
      Add(Service::kCloseHandle, open_target, Role::kCloseCreated, kTargetHandle);
      Add(Service::kOpenHandle, open_target, Role::kOpenTargetAgain, kTargetHandle);
    }
    target_in_table_ = true;
    Add(Service::kGetDeviceInformation, open_target, Role::kDeviceInformation, kTargetHandle,
        run.target_is_device);
    if (run.target_is_device) {
      Add(Service::kSetDeviceInformation, open_target, Role::kRawMode, kTargetHandle, true);
    }

    for (size_t record = 0; record < run.positions.size(); ++record) {
      for (Step step : run.reads_per_record[record]) {
        Add(Service::kReadHandle, step, Role::kReadList, kListHandle, run.list_is_device);
      }
      if (!run.target_is_device) {
        Add(Service::kMoveFilePointer, Step::kWriteAt, Role::kMoveTarget, kTargetHandle);
      }
      Add(Service::kWriteHandle, Step::kWriteAt, Role::kWriteTarget, kTargetHandle,
          run.target_is_device);
      ++marks_;
    }
    for (Step step : run.final_reads) {
      Add(Service::kReadHandle, step, Role::kReadList, kListHandle, run.list_is_device);
    }

    Add(Service::kCloseHandle, Step::kCloseTarget, Role::kCloseTarget, kTargetHandle,
        run.target_is_device);
    target_in_table_ = false;
    Add(Service::kCloseHandle, Step::kClosePositionList, Role::kCloseList, kListHandle,
        run.list_is_device);
    list_in_table_ = false;
    Add(Service::kSetBreakChecking, Step::kEndRun, Role::kGiveBack);
    Add(Service::kSetProcessorExceptionVector, Step::kEndRun, Role::kGiveBack);
    Add(Service::kSetProcessorExceptionVector, Step::kEndRun, Role::kGiveBack);
    Add(Service::kSetCriticalErrorVector, Step::kEndRun, Role::kGiveBack);
    Add(Service::kTerminate, Step::kEndRun, Role::kGiveBack);
  }

  const std::vector<PlannedCall>& calls() const { return calls_; }

 private:
  void Add(Service service, Step step, Role role, uint16_t handle = 0,
           bool character_device = false) {
    PlannedCall call{service, step, role};
    call.nth = ++counts_[service];
    call.handle = handle;
    call.character_device = character_device;
    call.marks_before = marks_;
    call.closes_before = closes_;
    call.list_in_table = list_in_table_;
    call.target_in_table = target_in_table_;
    call.target_created = target_created_;
    call.output_flag_known = output_flag_known_;
    calls_.push_back(call);
    if (service == Service::kCloseHandle) ++closes_;
  }

  std::vector<PlannedCall> calls_;
  std::map<Service, int> counts_;
  int marks_ = 0;
  int closes_ = 0;
  bool list_in_table_ = false;
  bool target_in_table_ = false;
  bool target_created_ = false;
  bool output_flag_known_ = false;
};

// ---------------------------------------------------------------------------------------------
// The oracle: what the failure rules say a fault at a call does.

constexpr DosVersion kDosVersion{5, 0};

struct Outcome {
  std::vector<uint16_t> errors;  // one report each, in this order; empty: the run succeeds
  // The fault sends an existing target down the create path, which makes it empty again (DOS's
  // create truncates); the run then succeeds on the empty file.
  bool target_recreated = false;
  bool prompt = false;
  // Handles that stay open: their close was abandoned by the critical-error handler, or refused
  // where the rules ignore the refusal. The entry was released before that close, so the end of
  // the run does not close the handle again; DOS closes it when the process ends.
  std::vector<uint16_t> abandoned_handles;
  // The files still in the table when the first error is raised, in the order of opening: the
  // end of the run closes them in this order.
  std::vector<PlannedFile> open_at_error;
  // The number of the first close that the end of the run makes.
  int ending_first_close = 0;
};

// The error of a refusal, by the call's role, from the rules as written down for the tests;
// nullopt when the refusal raises nothing.
std::optional<uint16_t> RefusalError(const PlannedCall& call, const Refusal& refusal) {
  using expected::FileMode;
  using expected::OpenStep;
  const auto open_failure = [&](OpenStep step, FileMode mode) {
    return expected::OpenFailure(step, mode, kDosVersion.major, refusal.dos_error,
                                 refusal.extended_error)
        .error;
  };
  const auto call_failure = [&](expected::Failure failure) {
    return expected::CallFailure(failure, call.character_device, kDosVersion.major,
                                 refusal.extended_error)
        .error;
  };
  switch (call.role) {
    case Role::kQualifyPath:
      return call_failure(expected::Failure::kCurrentDirectory);
    case Role::kOpenList:
      return open_failure(OpenStep::kOpen, FileMode::kSequentialInput);
    case Role::kOpenTarget:
      return open_failure(OpenStep::kOpen, FileMode::kBinary);
    case Role::kCreateTarget:
      return open_failure(OpenStep::kCreate, FileMode::kBinary);
    case Role::kCloseCreated:
      return open_failure(OpenStep::kCloseCreated, FileMode::kBinary);
    case Role::kOpenTargetAgain:
      return open_failure(OpenStep::kOpenAgain, FileMode::kBinary);
    case Role::kStandardHandleInformation:
    case Role::kDeviceInformation:
      return call_failure(expected::Failure::kDeviceInformation);
    case Role::kRawMode:
      return call_failure(expected::Failure::kRawMode);
    case Role::kMoveTarget:
      return call_failure(expected::Failure::kMoveFilePointer);
    case Role::kReadList:
      return call_failure(expected::Failure::kRead);
    case Role::kWriteTarget:
      return call_failure(expected::Failure::kWrite);
    case Role::kCloseTarget:
    case Role::kCloseList:
      return call_failure(expected::Failure::kClose);
    case Role::kStartup:
    case Role::kGiveBack:
      break;
  }
  ADD_FAILURE() << "no rule for a refusal of this call";
  return std::nullopt;
}

Outcome Oracle(const FixedRun& run, const PlannedCall& call, const Fault& fault) {
  Outcome outcome;
  std::optional<uint16_t> error;
  if (const auto* refusal = std::get_if<Refusal>(&fault)) {
    error = RefusalError(call, *refusal);
    if (!error && call.role == Role::kOpenTarget && run.target) outcome.target_recreated = true;
  } else if (const auto* critical = std::get_if<CriticalFault>(&fault)) {
    // After a critical error DOS's extended error is its code plus 13h.
    error = expected::CriticalError(critical->code, critical->device, kDosVersion.major,
                                    critical->code + kCriticalExtendedErrorBase)
                .error;
  } else if (std::holds_alternative<ShortWriteFault>(fault)) {
    error = expected::CallFailure(expected::Failure::kShortWrite, call.character_device,
                                  kDosVersion.major, 0)
                .error;
  } else {
    // Access denied, with the extended error "cannot make directory entry".
    error = expected::OpenFailure(expected::OpenStep::kCreate, expected::FileMode::kBinary,
                                  kDosVersion.major, 5, 0x52)
                .error;
  }
  if (!error) return outcome;
  outcome.errors.push_back(*error);
  // The exit prompt needs both console flags clear. When the output handle is a file, only an
  // error raised before start-up has read that handle's information finds them both clear.
  outcome.prompt = run.console || !call.output_flag_known;

  const bool critical = std::holds_alternative<CriticalFault>(fault);
  bool list_in_table = call.list_in_table;
  bool target_in_table = call.target_in_table;
  // Closes that the failing call and its rule make before the end of the run closes anything.
  int closes_of_the_failure = 0;
  switch (call.role) {
    case Role::kCloseTarget:
    case Role::kCloseList:
      // Released before DOS is asked. A refused close is closed once more; an abandoned one is
      // not.
      (call.role == Role::kCloseTarget ? target_in_table : list_in_table) = false;
      closes_of_the_failure = critical ? 1 : 2;
      if (critical) outcome.abandoned_handles.push_back(call.handle);
      break;
    case Role::kCloseCreated:
      // A refused close is closed once more; so is an abandoned one, by the handler.
      closes_of_the_failure = 2;
      break;
    case Role::kWriteTarget:
      if (std::holds_alternative<ShortWriteFault>(fault)) {
        target_in_table = false;
        closes_of_the_failure = 1;
      }
      break;
    case Role::kRawMode:
      if (!critical) {
        (call.handle == kListHandle ? list_in_table : target_in_table) = false;
        closes_of_the_failure = 1;
      }
      break;
    default:
      break;
  }
  // An entry learns that it is a character device from the information its 4400h returns; when
  // that very call fails, the entry is still taken for a disk file.
  const auto known_device = [&](uint16_t handle, bool is_device) {
    return is_device && !(call.role == Role::kDeviceInformation && call.handle == handle);
  };
  if (list_in_table) {
    outcome.open_at_error.push_back({kListHandle, known_device(kListHandle, run.list_is_device)});
  }
  if (target_in_table) {
    outcome.open_at_error.push_back(
        {kTargetHandle, known_device(kTargetHandle, run.target_is_device)});
  }
  outcome.ending_first_close = call.closes_before + closes_of_the_failure + 1;
  return outcome;
}

// ---------------------------------------------------------------------------------------------
// Running and checking.

std::string_view Message(uint16_t error) {
  const std::optional<std::string_view> text = ExpectedErrorText(error);
  if (!text) {
    ADD_FAILURE() << "the oracle gave error " << error << ", which has no text";
    return "";
  }
  return *text;
}

void SetUp(SimulatedDos& dos, const FixedRun& run) {
  dos.SetVersion(kDosVersion.major, kDosVersion.minor);
  if (!run.console) dos.SetStandardOutput(HandleKind::kFile);
  // For a prompt that the rules show; the checks tell whether it was shown.
  dos.PressKey('x');
  if (run.list_is_device) {
    dos.AddCharacterDevice(kPositionListPath, kDeviceInformation, run.list);
  } else {
    dos.AddFile(kPositionListPath, run.list);
  }
  if (run.target_is_device) {
    dos.AddCharacterDevice(kTargetPath, kDeviceInformation);
  } else if (run.target) {
    dos.AddFile(kTargetPath, *run.target);
  }
}

// The index in the trace of the `nth` call of `service`.
std::optional<size_t> FindCall(const std::vector<DosCall>& trace, Service service, int nth) {
  int seen = 0;
  for (size_t index = 0; index < trace.size(); ++index) {
    if (trace[index].service == service && ++seen == nth) return index;
  }
  return std::nullopt;
}

// Checks one rerun against its expected outcome.
void CheckRerun(const FixedRun& run, const PlannedCall& call, const std::string& label,
                const SimulatedDos& dos, const FaultStagingDos& platform, uint8_t exit_code,
                const Outcome& outcome) {
  const std::vector<DosCall>& trace = platform.trace();
  for (const DosCall& made : trace) {
    EXPECT_TRUE(FindRow(made.service))
        << label << ": a platform call without a row: " << Format(made);
  }
  EXPECT_EQ(exit_code, outcome.errors.empty() ? 0 : outcome.errors.front()) << label;

  std::string console;
  for (uint16_t error : outcome.errors) console += Report(Message(error), call.step);
  if (outcome.prompt) console += "\r\nHit any key to return to system\r\n";
  EXPECT_EQ(dos.console_output(), console) << label;
  EXPECT_EQ(platform.CallCount(Service::kFlushAndReadKey), outcome.prompt ? 1 : 0) << label;

  EXPECT_EQ(dos.OpenHandles(), outcome.abandoned_handles) << label;
  // What start-up changed is given back, or was never changed.
  EXPECT_TRUE(dos.break_checking()) << label;
  EXPECT_EQ(dos.critical_error_vector().handler, nullptr) << label;
  for (const ProcessorException exception :
       {ProcessorException::kDivideError, ProcessorException::kOverflow}) {
    EXPECT_EQ(dos.processor_exception_vector(exception).handler, nullptr) << label;
  }

  if (run.list_is_device) {
    EXPECT_TRUE(dos.Exists(kPositionListPath)) << label;
  } else {
    EXPECT_EQ(dos.FileContents(kPositionListPath), run.list) << label << ": the list changed";
  }

  if (run.target_is_device) {
    EXPECT_TRUE(dos.Exists(kTargetPath)) << label;
    EXPECT_EQ(dos.FileContents(kTargetPath), std::nullopt) << label;
  } else {
    std::optional<std::string> expected;
    const std::span<const int32_t> marks = run.positions;
    if (outcome.errors.empty()) {
      expected = ApplyMarks(outcome.target_recreated ? "" : run.target.value_or(""), marks);
    } else if (run.target || call.target_created) {
      expected =
          ApplyMarks(run.target.value_or(""), marks.first(static_cast<size_t>(call.marks_before)));
    }
    EXPECT_EQ(dos.FileContents(kTargetPath), expected) << label << ": the target";
  }

  if (!outcome.errors.empty()) {
    // The run stops: after the failing call nothing more is opened, read, positioned or written.
    const std::optional<size_t> failing = FindCall(trace, call.service, call.nth);
    ASSERT_TRUE(failing) << label << ": the faulted call was not made";
    for (size_t index = *failing + 1; index < trace.size(); ++index) {
      const Service service = trace[index].service;
      const bool allowed =
          service == Service::kCloseHandle || service == Service::kGetExtendedError ||
          service == Service::kGetVersion || service == Service::kDiskReset ||
          service == Service::kDirectConsoleOutput || service == Service::kFlushAndReadKey ||
          service == Service::kSetBreakChecking || service == Service::kSetCriticalErrorVector ||
          service == Service::kSetProcessorExceptionVector || service == Service::kTerminate;
      EXPECT_TRUE(allowed) << label << ": the run went on with " << Format(trace[index]);
    }
  }
}

std::string Label(const FixedRun& run, const PlannedCall& call, const Fault& fault) {
  return run.name + ", call " + std::to_string(call.nth) + " of " +
         std::string(ServiceName(call.service)) + " (step " +
         HexNumber(static_cast<uint16_t>(call.step), 2) + "): " + Describe(fault);
}

// The clean run must make exactly the planned calls.
void CheckCleanRun(const FixedRun& run, const Plan& plan) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  SetUp(dos, run);
  EXPECT_EQ(RunWholeProgram(platform), 0) << run.name;
  EXPECT_EQ(dos.console_output(), "") << run.name;
  EXPECT_TRUE(dos.OpenHandles().empty()) << run.name;
  std::vector<std::string_view> made;
  for (const DosCall& call : platform.trace()) {
    if (!FindRow(call.service)) {
      ADD_FAILURE() << run.name << ": the run makes a platform call that the sweep has no row "
                    << "for: " << Format(call);
      continue;
    }
    made.push_back(ServiceName(call.service));
  }
  std::vector<std::string_view> planned;
  for (const PlannedCall& call : plan.calls()) planned.push_back(ServiceName(call.service));
  EXPECT_EQ(made, planned) << run.name << ": the run's calls differ from the plan of the sweep; "
                           << "a new or moved call needs its row and its place in the plan";
  if (!run.target_is_device) {
    EXPECT_EQ(dos.FileContents(kTargetPath), ApplyMarks(run.target.value_or(""), run.positions))
        << run.name;
  }
}

struct StagedFault {
  Service service;
  int nth;
  Fault fault;
};

// Runs the whole program with the faults staged and checks it against `outcome`.
void Rerun(const FixedRun& run, const PlannedCall& call, const std::vector<StagedFault>& faults,
           const Outcome& outcome, const std::string& label) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  SetUp(dos, run);
  for (const StagedFault& staged : faults) {
    Stage(dos, platform, staged.service, staged.nth, staged.fault);
  }
  const uint8_t exit_code = RunWholeProgram(platform);
  CheckRerun(run, call, label, dos, platform, exit_code, outcome);
  if (std::any_of(faults.begin(), faults.end(), [](const StagedFault& staged) {
        return staged.service == Service::kDiskReset;
      })) {
    EXPECT_EQ(platform.CallCount(Service::kDiskReset), 1) << label;
  }
}

// Calls `visit` with every planned call and every fault of its row.
template <typename Visit>
void ForEachCallAndFault(const Plan& plan, Visit visit) {
  for (const PlannedCall& call : plan.calls()) {
    const ServiceRow* row = FindRow(call.service);
    if (row == nullptr) continue;
    for (const Fault& fault : row->faults) {
      // A full directory concerns a create of a new entry only.
      if (std::holds_alternative<DirectoryFullFault>(fault) && call.role != Role::kCreateTarget) {
        continue;
      }
      visit(call, fault);
    }
  }
}

// Reruns the whole program once for every planned call and every fault of its row; returns the
// number of reruns.
int Sweep(const FixedRun& run) {
  const Plan plan(run);
  CheckCleanRun(run, plan);
  int reruns = 0;
  ForEachCallAndFault(plan, [&](const PlannedCall& call, const Fault& fault) {
    Rerun(run, call, {{call.service, call.nth, fault}}, Oracle(run, call, fault),
          Label(run, call, fault));
    ++reruns;
  });
  return reruns;
}

// After every fault that raises an error while a file is open, the first close that the end of
// the run makes fails too: a second report at the same location, the exit code of the first, and
// the end of the run starts again with one file fewer.
int SweepEndingErrors(const FixedRun& run) {
  const Plan plan(run);
  const Fault second_faults[] = {Refusal{5, 5}, CriticalFault{0x02, CriticalDevice::kDisk}};
  int reruns = 0;
  ForEachCallAndFault(plan, [&](const PlannedCall& call, const Fault& fault) {
    const Outcome first = Oracle(run, call, fault);
    if (first.errors.empty() || first.open_at_error.empty()) return;
    for (const Fault& second : second_faults) {
      Outcome outcome = first;
      const PlannedFile closed = first.open_at_error.front();
      if (std::holds_alternative<Refusal>(second)) {
        outcome.errors.push_back(closed.character_device ? 57 : 75);
      } else {
        outcome.errors.push_back(71);
        outcome.abandoned_handles.push_back(closed.handle);
        std::sort(outcome.abandoned_handles.begin(), outcome.abandoned_handles.end());
      }
      Rerun(run, call,
            {{call.service, call.nth, fault},
             {Service::kCloseHandle, first.ending_first_close, second}},
            outcome,
            Label(run, call, fault) + ", then the close of handle " +
                std::to_string(closed.handle) + " at the end of the run: " + Describe(second));
      ++reruns;
    }
  });
  return reruns;
}

// The closes that a failure's own rule makes: the second close of a refused close, the close of a
// just-created handle that the handler repeats, the close after a short write and after a refused
// raw mode. Their outcome is ignored, so a refusal there changes nothing but leaves the handle
// open; a critical error there is raised in place of that close, before the first failure's error
// is, and so becomes the one report.
int SweepClosesOfTheFailurePath(const FixedRun& run) {
  const Plan plan(run);
  const Fault second_faults[] = {Refusal{5, 5}, CriticalFault{0x02, CriticalDevice::kDisk}};
  int reruns = 0;
  ForEachCallAndFault(plan, [&](const PlannedCall& call, const Fault& fault) {
    const bool refusal = std::holds_alternative<Refusal>(fault);
    const bool critical = std::holds_alternative<CriticalFault>(fault);
    int failure_close = 0;  // which close of the run the failure's rule makes
    if ((call.role == Role::kCloseTarget || call.role == Role::kCloseList) && refusal) {
      failure_close = call.closes_before + 2;
    } else if (call.role == Role::kCloseCreated && (refusal || critical)) {
      failure_close = call.closes_before + 2;
    } else if ((call.role == Role::kWriteTarget &&
                std::holds_alternative<ShortWriteFault>(fault)) ||
               (call.role == Role::kRawMode && refusal)) {
      failure_close = call.closes_before + 1;
    }
    if (failure_close == 0) return;
    for (const Fault& second : second_faults) {
      Outcome outcome = Oracle(run, call, fault);
      if (std::holds_alternative<CriticalFault>(second)) outcome.errors = {71};
      outcome.abandoned_handles.push_back(call.handle);
      std::sort(outcome.abandoned_handles.begin(), outcome.abandoned_handles.end());
      Rerun(run, call,
            {{call.service, call.nth, fault}, {Service::kCloseHandle, failure_close, second}},
            outcome,
            Label(run, call, fault) + ", then the close that its rule makes: " + Describe(second));
      ++reruns;
    }
  });
  return reruns;
}

// A write-protected disk makes the handler reset the disks; a critical error during that reset
// is answered with ignore, and the run ends with the error of the first one.
int SweepDiskResets(const FixedRun& run) {
  const Plan plan(run);
  const uint8_t reset_codes[] = {0x00, 0x02, 0x0C};
  int reruns = 0;
  ForEachCallAndFault(plan, [&](const PlannedCall& call, const Fault& fault) {
    const auto* critical = std::get_if<CriticalFault>(&fault);
    if (critical == nullptr || critical->code != 0x00) return;
    for (uint8_t code : reset_codes) {
      const Fault during_reset = CriticalFault{code, CriticalDevice::kDisk};
      Rerun(run, call, {{call.service, call.nth, fault}, {Service::kDiskReset, 1, during_reset}},
            Oracle(run, call, fault),
            Label(run, call, fault) + ", then the disk reset: " + Describe(during_reset));
      ++reruns;
    }
  });
  return reruns;
}

std::vector<FixedRun> FixedRuns() {
  return {ExistingTargetRun(), ExistingTargetOnTheConsoleRun(), MissingTargetRun(), DeviceRun()};
}

TEST(FaultSweepTest, EveryServiceRowSaysWhichFaultsDoNotApply) {
  std::set<Service> services;
  for (const ServiceRow& row : ServiceRows()) {
    EXPECT_TRUE(services.insert(row.service).second) << ServiceName(row.service) << " has two rows";
    EXPECT_FALSE(row.left_out.empty()) << ServiceName(row.service);
  }
  // A service added to the platform is swept too, or says why not.
  for (const Service service : kServices) {
    EXPECT_TRUE(services.contains(service)) << ServiceName(service) << " has no row";
  }
}

TEST(FaultSweepTest, LongListNeedsTwoReadsAndAnEmptyOne) {
  const std::string list = LongList();
  EXPECT_GT(list.size(), 512u);
  EXPECT_LT(list.size(), 1024u);
  EXPECT_EQ(list.substr(510, 3), " 20");
}

class FaultSweep : public ::testing::TestWithParam<FixedRun> {};

TEST_P(FaultSweep, EveryCallAndFaultStopsWithItsReport) {
  const int reruns = Sweep(GetParam());
  RecordProperty("reruns", reruns);
  std::cout << "[ sweep    ] " << GetParam().name << ": " << reruns << " call-and-fault pairs\n";
}

TEST_P(FaultSweep, CloseRefusedWhileEndingReportsAgainAtTheSameLocation) {
  const int reruns = SweepEndingErrors(GetParam());
  RecordProperty("reruns", reruns);
  std::cout << "[ sweep    ] " << GetParam().name << ": " << reruns
            << " faults followed by a failing close at the end\n";
}

TEST_P(FaultSweep, CloseMadeByAFailureRuleIsNotExamined) {
  const int reruns = SweepClosesOfTheFailurePath(GetParam());
  RecordProperty("reruns", reruns);
  std::cout << "[ sweep    ] " << GetParam().name << ": " << reruns
            << " faults whose rule closes a handle, with that close failing\n";
}

TEST_P(FaultSweep, DiskResetInsideTheHandlerIsAnsweredWithIgnore) {
  const int reruns = SweepDiskResets(GetParam());
  RecordProperty("reruns", reruns);
  std::cout << "[ sweep    ] " << GetParam().name << ": " << reruns
            << " write-protect errors with a critical error in the disk reset\n";
}

INSTANTIATE_TEST_SUITE_P(FixedRuns, FaultSweep, ::testing::ValuesIn(FixedRuns()),
                         [](const ::testing::TestParamInfo<FixedRun>& info) {
                           std::string name;
                           bool word_start = true;
                           for (char character : info.param.name) {
                             if (character == ' ') {
                               word_start = true;
                             } else {
                               name += word_start ? static_cast<char>(std::toupper(character))
                                                  : character;
                               word_start = false;
                             }
                           }
                           return name;
                         });

}  // namespace
}  // namespace veldrim::testing
