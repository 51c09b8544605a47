#pragma once

#include "platform/dos_services.h"

// The services of the platform, one entry each, in the order of DosServices:
//
//   SERVICE(name, result, member, parameters, arguments)
//
// name: how a trace names a call of it, by its DOS function number and member ("3Dh OpenHandle");
// a start-up query that is no DOS function goes without a number. result, member, parameters: the
// member function as DosServices declares it. arguments: the names of its parameters, for handing a
// call on. A service on a handle takes the handle first. ENDING_SERVICE is Terminate, the one
// service that never returns, in the same columns.
//
// Made of this list: DosServicesWrapper's forwarding, the simulated platform's Service enum, trace
// names and fault-staging hooks, and the declarations of the services that each platform carries
// out. A new service is an entry here, its member in DosServices and the platforms that carry it
// out; the compiler holds the two to each other, since the wrapper overrides every entry and must
// not be abstract. WriteMarks stays out of the list: it is no DOS function but a run of 42h and
// 40h calls, which a platform that leaves it alone makes one by one through its own members.
//
// clang-format off
// The drive and the files: what each platform carries out itself, in its own terms.
#define VELDRIM_FILE_SERVICES(SERVICE)                                                             \
  SERVICE("19h CurrentDrive", uint8_t, CurrentDrive, (), ())                                       \
  SERVICE("47h CurrentDirectory", DosResult<>, CurrentDirectory,                                   \
          (uint8_t drive, DirectoryName& directory), (drive, directory))                           \
  SERVICE("3Dh OpenHandle", DosResult<uint16_t>, OpenHandle,                                       \
          (std::string_view path, uint8_t access), (path, access))                                 \
  SERVICE("3Ch CreateHandle", DosResult<uint16_t>, CreateHandle,                                   \
          (std::string_view path, uint16_t attributes), (path, attributes))                        \
  SERVICE("3Eh CloseHandle", DosResult<>, CloseHandle, (uint16_t handle), (handle))                \
  SERVICE("3Fh ReadHandle", DosResult<uint16_t>, ReadHandle,                                       \
          (uint16_t handle, std::span<uint8_t> buffer), (handle, buffer))                          \
  SERVICE("40h WriteHandle", DosResult<uint16_t>, WriteHandle,                                     \
          (uint16_t handle, std::span<const uint8_t> bytes), (handle, bytes))                      \
  SERVICE("42h MoveFilePointer", DosResult<uint32_t>, MoveFilePointer,                             \
          (uint16_t handle, uint32_t offset), (handle, offset))                                    \
  SERVICE("4400h GetDeviceInformation", DosResult<uint16_t>, GetDeviceInformation,                 \
          (uint16_t handle), (handle))                                                             \
  SERVICE("4401h SetDeviceInformation", DosResult<>, SetDeviceInformation,                         \
          (uint16_t handle, uint16_t information), (handle, information))

// The console and the end of the process, which each platform carries out itself too.
#define VELDRIM_CONSOLE_SERVICES(SERVICE, ENDING_SERVICE)                                          \
  SERVICE("06h DirectConsoleOutput", void, DirectConsoleOutput,                                    \
          (uint8_t character), (character))                                                        \
  SERVICE("0Ch FlushAndReadKey", void, FlushAndReadKey, (), ())                                    \
  ENDING_SERVICE("4Ch Terminate", void, Terminate, (uint8_t exit_code), (exit_code))

// Every service; those that the two groups above leave out are DOS's machine state, which a
// platform without a DOS below it keeps in the process (hosts/hosted/hosted_dos.h).
#define VELDRIM_DOS_SERVICES(SERVICE, ENDING_SERVICE)                                              \
  SERVICE("30h GetVersion", DosVersion, GetVersion, (), ())                                        \
  VELDRIM_FILE_SERVICES(SERVICE)                                                                   \
  SERVICE("59h GetExtendedError", DosError, GetExtendedError, (), ())                              \
  VELDRIM_CONSOLE_SERVICES(SERVICE, ENDING_SERVICE)                                                \
  SERVICE("3300h GetBreakChecking", bool, GetBreakChecking, (), ())                                \
  SERVICE("3301h SetBreakChecking", void, SetBreakChecking, (bool on), (on))                       \
  SERVICE("0Dh DiskReset", void, DiskReset, (), ())                                                \
  SERVICE("3524h GetCriticalErrorVector", CriticalErrorVector, GetCriticalErrorVector, (), ())     \
  SERVICE("2524h SetCriticalErrorVector", void, SetCriticalErrorVector,                            \
          (CriticalErrorVector vector), (vector))                                                  \
  SERVICE("35h GetProcessorExceptionVector", ProcessorExceptionVector,                             \
          GetProcessorExceptionVector, (ProcessorException exception), (exception))                \
  SERVICE("25h SetProcessorExceptionVector", void, SetProcessorExceptionVector,                    \
          (ProcessorException exception, ProcessorExceptionVector vector), (exception, vector))    \
  SERVICE("Environment", std::optional<std::string_view>, EnvironmentValue,                        \
          (std::string_view name), (name))                                                         \
  SERVICE("CoprocessorPresent", bool, CoprocessorPresent, (), ())                                  \
  SERVICE("CoprocessorPassesTest", bool, CoprocessorPassesTest, (), ())
// clang-format on

// The declaration of an entry's member in a platform, as a list expands it in the class:
//
//   VELDRIM_FILE_SERVICES(VELDRIM_OVERRIDE)
#define VELDRIM_OVERRIDE(name, result, member, parameters, arguments) \
  result member parameters override;
#define VELDRIM_ENDING_OVERRIDE(name, result, member, parameters, arguments) \
  [[noreturn]] result member parameters override;
