#pragma once

#include <cstdint>

#include "platform/dos_services.h"

// The services of the platform, one entry each, in the order of DosServices:
//
//   SERVICE(name, effect, result, member, parameters, arguments)
//
// name: how a trace names a call of it, by its DOS function number and member ("3Dh OpenHandle");
// a start-up query that is no DOS function goes without a number. effect: what it does, a
// ServiceEffect. result, member, parameters: the member function as DosServices declares it.
// arguments: the names of its parameters, for handing a call on. A service on a handle takes the
// handle first. ENDING_SERVICE is Terminate, the one service that never returns, in the same
// columns.
//
// Made of this list: DosServicesWrapper's forwarding and its choice of how a run of marks goes
// below, the simulated platform's Service enum, trace names and fault-staging hooks, the check
// that a platform which must write nothing overrides every service that may write, and the
// declarations of the services that each platform carries out. A new service touches:
//   - its entry here, in the group of the platforms that carry it out, with what it does;
//   - its member in DosServices (platform/dos_services.h); the compiler holds the two to each
//     other, since the wrapper overrides every entry and must not be abstract;
//   - its member in each platform that carries it out: hosts/dos/ for every service,
//     hosts/posix/, hosts/windows/ and hosts/simulated/ for a file, console or pass service, and
//     hosts/hosted/ for the machine's state that the process keeps;
//   - its arguments in a trace line (hosts/simulated/dos_call.cc), which the compiler asks for,
//     and the way its result reads there where it gives back a number; a parameter of a type that
//     no service had before needs its Note in hosts/simulated/fault_staging_dos.cc;
//   - where it may write, an override in each platform that must write nothing (the dry run, the
//     check pass of the list), which the compiler asks for (platform/writes_nothing_below.h);
//   - its row in the fault sweep (tests/fault_sweep_test.cc), which a test asks for.
// WriteMarks stays out of the list: it is no DOS function but a run of the calls that
// VELDRIM_MARK_SERVICES names, which a platform that leaves it alone makes one by one through its
// own members.

namespace veldrim {

// What a service does, as the list says of each.
enum class ServiceEffect : uint8_t {
  kReads,  // reads the drive, a file or a device, changing none
  // May change a file or a device: an open (for writing, where the access says so), a create, a
  // write, the move that places one, a device's mode, the close that ends a file's writes.
  kWrites,
  // The state of the machine and the process that no file keeps: DOS's version and its last
  // error, the vectors, break checking, the buffers of earlier writes, the environment, the
  // coprocessor, the end of the process.
  kMachineState,
  kConsole,  // the screen and the keyboard
};

}  // namespace veldrim

// clang-format off
// The calls that a run of marks is made of, one of each a mark (DosServices::WriteMarks).
#define VELDRIM_MARK_SERVICES(SERVICE)                                                             \
  SERVICE("40h WriteHandle", kWrites, DosResult<uint16_t>, WriteHandle,                            \
          (uint16_t handle, std::span<const uint8_t> bytes), (handle, bytes))                      \
  SERVICE("42h MoveFilePointer", kWrites, DosResult<uint32_t>, MoveFilePointer,                    \
          (uint16_t handle, uint32_t offset), (handle, offset))

// The drive and the files: what each platform carries out itself, in its own terms.
#define VELDRIM_FILE_SERVICES(SERVICE)                                                             \
  SERVICE("19h CurrentDrive", kReads, uint8_t, CurrentDrive, (), ())                               \
  SERVICE("47h CurrentDirectory", kReads, DosResult<>, CurrentDirectory,                           \
          (uint8_t drive, DirectoryName& directory), (drive, directory))                           \
  SERVICE("3Dh OpenHandle", kWrites, DosResult<uint16_t>, OpenHandle,                              \
          (std::string_view path, uint8_t access), (path, access))                                 \
  SERVICE("3Ch CreateHandle", kWrites, DosResult<uint16_t>, CreateHandle,                          \
          (std::string_view path, uint16_t attributes), (path, attributes))                        \
  SERVICE("3Eh CloseHandle", kWrites, DosResult<>, CloseHandle, (uint16_t handle), (handle))       \
  SERVICE("3Fh ReadHandle", kReads, DosResult<uint16_t>, ReadHandle,                               \
          (uint16_t handle, std::span<uint8_t> buffer), (handle, buffer))                          \
  VELDRIM_MARK_SERVICES(SERVICE)                                                                   \
  SERVICE("4400h GetDeviceInformation", kReads, DosResult<uint16_t>, GetDeviceInformation,         \
          (uint16_t handle), (handle))                                                             \
  SERVICE("4401h SetDeviceInformation", kWrites, DosResult<>, SetDeviceInformation,                \
          (uint16_t handle, uint16_t information), (handle, information))

// The console and the end of the process, which each platform carries out itself too.
#define VELDRIM_CONSOLE_SERVICES(SERVICE, ENDING_SERVICE)                                          \
  SERVICE("06h DirectConsoleOutput", kConsole, void, DirectConsoleOutput,                          \
          (uint8_t character), (character))                                                        \
  SERVICE("0Ch FlushAndReadKey", kConsole, void, FlushAndReadKey, (), ())                          \
  ENDING_SERVICE("4Ch Terminate", kMachineState, void, Terminate, (uint8_t exit_code), (exit_code))

// What no DOS offers: a pass over the whole list, which a host that can mark many records at
// once serves and every other platform refuses (DosError::kInvalidFunction) without a call of its
// own, so that a run there goes record by record as always. Each platform declares it. Last in
// the list, so that the services before it keep their numbers in a trace.
#define VELDRIM_PASS_SERVICES(SERVICE)                                                             \
  SERVICE("MarkPlainRecords", kWrites, DosResult<PlainMarks>, MarkPlainRecords,                    \
          (uint16_t list, uint16_t target, uint8_t byte), (list, target, byte))

// Every service; those that the groups above leave out are DOS's machine state, which a
// platform without a DOS below it keeps in the process (hosts/hosted/hosted_dos.h).
#define VELDRIM_DOS_SERVICES(SERVICE, ENDING_SERVICE)                                              \
  SERVICE("30h GetVersion", kMachineState, DosVersion, GetVersion, (), ())                         \
  VELDRIM_FILE_SERVICES(SERVICE)                                                                   \
  SERVICE("59h GetExtendedError", kMachineState, DosError, GetExtendedError, (), ())               \
  VELDRIM_CONSOLE_SERVICES(SERVICE, ENDING_SERVICE)                                                \
  SERVICE("3300h GetBreakChecking", kMachineState, bool, GetBreakChecking, (), ())                 \
  SERVICE("3301h SetBreakChecking", kMachineState, void, SetBreakChecking, (bool on), (on))        \
  SERVICE("0Dh DiskReset", kMachineState, void, DiskReset, (), ())                                 \
  SERVICE("3524h GetCriticalErrorVector", kMachineState, CriticalErrorVector,                      \
          GetCriticalErrorVector, (), ())                                                          \
  SERVICE("2524h SetCriticalErrorVector", kMachineState, void, SetCriticalErrorVector,             \
          (CriticalErrorVector vector), (vector))                                                  \
  SERVICE("35h GetProcessorExceptionVector", kMachineState, ProcessorExceptionVector,              \
          GetProcessorExceptionVector, (ProcessorException exception), (exception))                \
  SERVICE("25h SetProcessorExceptionVector", kMachineState, void, SetProcessorExceptionVector,     \
          (ProcessorException exception, ProcessorExceptionVector vector), (exception, vector))    \
  SERVICE("Environment", kMachineState, std::optional<std::string_view>, EnvironmentValue,         \
          (std::string_view name), (name))                                                         \
  SERVICE("CoprocessorPresent", kMachineState, bool, CoprocessorPresent, (), ())                   \
  SERVICE("CoprocessorPassesTest", kMachineState, bool, CoprocessorPassesTest, (), ())        \
  VELDRIM_PASS_SERVICES(SERVICE)
// clang-format on

// The declaration of an entry's member in a platform, as a list expands it in the class:
//
//   VELDRIM_FILE_SERVICES(VELDRIM_OVERRIDE)
#define VELDRIM_OVERRIDE(name, effect, result, member, parameters, arguments) \
  result member parameters override;
#define VELDRIM_ENDING_OVERRIDE(name, effect, result, member, parameters, arguments) \
  [[noreturn]] result member parameters override;
