#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/dos_services.h"

namespace veldrim::testing {

// The services a test can count and stage faults on.
enum class Service {
  kGetVersion,
  kCurrentDrive,
  kCurrentDirectory,
  kOpen,
  kCreate,
  kClose,
  kRead,
  kWrite,
  kMoveFilePointer,
  kGetDeviceInformation,
  kSetDeviceInformation,
  kGetExtendedError,
  kDirectConsoleOutput,
  kFlushAndReadKey,
  kTerminate,
  kGetBreakChecking,
  kSetBreakChecking,
  kDiskReset,
  kGetCriticalErrorVector,
  kSetCriticalErrorVector,
  kEnvironmentValue,
  kCoprocessorPresent,
  kCoprocessorPassesTest,
};

// What the standard handles 0 and 1 are.
enum class HandleKind { kConsole, kFile, kOtherDevice };

// Thrown by Terminate so that the run ends without ending the test; only the test harness catches
// it.
struct SimulatedExit {
  uint8_t exit_code;
};

// DOS in memory: drives with directories, files and character devices, the process's handles,
// the console, the keyboard and the start-up environment. Every call is recorded in the trace,
// and faults can be staged on the Nth call of a service.
//
// A call taken over by a staged fault changes nothing. A service that has no way to report a
// failure (a console output, a version query, ...) then does nothing and returns a
// value-initialised result; so does every call that a critical-error handler answers with
// "ignore" (an open or create gives handle 0, a read or write 0 bytes).
//
// Limits: handles 5 to 19 can be open at once (DOS's default of 20 per process); handles 2 to 4
// do not exist; a file cannot grow beyond kMaximumFileSize, a write past it takes only the bytes
// that fit, as on a full disk. Every path handed to a DOS call must be fully qualified
// ("C:\\..."); any other is path not found. Each component is cut to the 8.3 form before it is
// compared, as DOS does.
class SimulatedDos final : public DosServices {
 public:
  static constexpr uint32_t kMaximumFileSize = 16 * 1024 * 1024;

  // DOS 5.00, current drive C (2), current directory the root, handles 0 and 1 the console, no
  // environment, coprocessor present and passing, break checking on, drive C:\ exists.
  SimulatedDos();

  // Set-up.
  void SetVersion(uint8_t major, uint8_t minor);
  // 0 = A; makes that drive's root exist. The current directory applies to the current drive;
  // every other drive is at its root.
  void SetCurrentDrive(uint8_t drive);
  // "GAMES" or "GAMES\\LEVELS"; "" = root. The directory itself is not created.
  void ChangeDirectory(std::string directory);
  // Every 47h call fails with this error.
  void FailCurrentDirectory(uint16_t dos_error);
  void SetStandardInput(HandleKind kind);
  void SetStandardOutput(HandleKind kind);
  // "C:\\GAMES"; also makes the directories above it exist, a drive's root included ("A:\\").
  void AddDirectory(const std::string& path);
  // "C:\\WHITE.DAT"; makes the directories above it exist and replaces a file of that name.
  void AddFile(const std::string& path, std::string bytes, bool read_only = false);
  // A device whose name DOS resolves at this path; reads give `input`, then nothing.
  void AddCharacterDevice(const std::string& path, uint16_t information, std::string input = "");
  void SetEnvironment(std::string name, std::string value);
  void SetCoprocessor(bool present, bool passes_test);
  // Keys typed before the prompt: FlushAndReadKey discards them.
  void TypeAhead(const std::string& keys);
  // A key pressed while FlushAndReadKey waits, one per call. FlushAndReadKey with none queued
  // throws std::logic_error: the run would hang.
  void PressKey(char key);

  // Faults. `nth` counts the calls of that service from 1, over the whole run. At most one fault
  // per call; staging a second one on the same call, or any on Terminate, throws
  // std::logic_error.
  void FailCall(Service service, int nth, uint16_t dos_error, uint16_t extended_error);
  void RaiseCriticalError(Service service, int nth, uint8_t error_code, CriticalDevice device);
  // That write takes only this many bytes (at most the count asked for).
  void ShortWrite(int nth_write, uint16_t bytes_taken);
  // A create of a new entry fails: DOS error 5, extended error 52h.
  void SetDirectoryFull(bool full);

  // Observation.
  const std::vector<std::string>& trace() const;
  int CallCount(Service service) const;
  // nullopt: no such file (directories and devices are not files).
  std::optional<std::string> FileContents(const std::string& path) const;
  // A file, directory or device of that name.
  bool Exists(const std::string& path) const;
  // Every file on the drives, sorted, in canonical form ("C:\\WHITE.DAT").
  std::vector<std::string> FilePaths() const;
  // The bytes of DirectConsoleOutput and of WriteHandle to handle 1.
  const std::string& console_output() const;
  // Handles >= 5 still open, ascending.
  std::vector<uint16_t> OpenHandles() const;
  bool break_checking() const;
  CriticalErrorVector critical_error_vector() const;

  DosVersion GetVersion() override;
  uint8_t CurrentDrive() override;
  DosResult<> CurrentDirectory(uint8_t drive, DirectoryName& directory) override;
  DosResult<uint16_t> OpenHandle(std::string_view path, uint8_t access) override;
  DosResult<uint16_t> CreateHandle(std::string_view path, uint16_t attributes) override;
  DosResult<> CloseHandle(uint16_t handle) override;
  DosResult<uint16_t> ReadHandle(uint16_t handle, std::span<uint8_t> buffer) override;
  DosResult<uint16_t> WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) override;
  DosResult<uint32_t> MoveFilePointer(uint16_t handle, uint32_t offset) override;
  DosResult<uint16_t> GetDeviceInformation(uint16_t handle) override;
  DosResult<> SetDeviceInformation(uint16_t handle, uint16_t information) override;
  uint16_t GetExtendedError() override;
  void DirectConsoleOutput(uint8_t character) override;
  void FlushAndReadKey() override;
  [[noreturn]] void Terminate(uint8_t exit_code) override;
  bool GetBreakChecking() override;
  void SetBreakChecking(bool on) override;
  void DiskReset() override;
  CriticalErrorVector GetCriticalErrorVector() override;
  void SetCriticalErrorVector(CriticalErrorVector vector) override;
  std::optional<std::string_view> EnvironmentValue(std::string_view name) override;
  bool CoprocessorPresent() override;
  bool CoprocessorPassesTest() override;

 private:
  enum class NodeKind { kDirectory, kFile, kDevice };
  struct Node {
    NodeKind kind = NodeKind::kDirectory;
    std::string bytes;  // a file's contents, or a device's input not yet read
    bool read_only = false;
    uint16_t information = 0;  // a device's information word
  };
  enum class Access { kRead, kWrite, kReadWrite };
  struct Handle {
    std::string node;  // key in `nodes_`; empty for the standard handles
    Access access = Access::kReadWrite;
    uint32_t position = 0;
    uint16_t information = 0;
  };
  struct Refusal {
    uint16_t dos_error;
    uint16_t extended_error;
  };
  struct CriticalError {
    uint8_t error_code;
    CriticalDevice device;
  };
  struct ShortTransfer {
    uint16_t bytes_taken;
  };
  using Fault = std::variant<Refusal, CriticalError, ShortTransfer>;

  // The canonical key of a path: upper case, "\\" separators, components cut to 8.3. nullopt
  // when the path is not "X:\\..." or has an empty component.
  static std::optional<std::string> Canonical(std::string_view path);
  static std::string Parent(const std::string& key);
  std::string CanonicalOrThrow(std::string_view path) const;
  // Places a file or device, making the directories above it.
  void AddEntry(std::string_view path, Node node);
  void MakeDirectories(const std::string& key);
  // 0, or the DOS error that looking up the directory holding `key` meets.
  uint16_t CheckParent(const std::string& key) const;
  void StageFault(Service service, int nth, Fault fault);
  // Counts the call and applies a staged refusal or critical error. nullopt: the call proceeds;
  // otherwise the fault has taken the call over and recorded it, and the value is the DOS error
  // the call fails with, 0 when it completes doing nothing.
  std::optional<uint16_t> BeginCall(Service service, const std::string& call);
  void Record(const std::string& call, const std::string& result);
  // Records the call as failed and makes `extended_error` the extended error; returns `dos_error`.
  uint16_t Fail(const std::string& call, uint16_t dos_error, uint16_t extended_error);
  uint16_t Fail(const std::string& call, uint16_t dos_error);
  // The lowest free handle from 5, or nullopt when all are taken.
  std::optional<uint16_t> FreeHandle() const;

  DosVersion version_{5, 0};
  uint8_t current_drive_ = 2;
  std::string current_directory_;
  std::optional<uint16_t> current_directory_error_;
  std::map<std::string, Node> nodes_;
  std::map<uint16_t, Handle> handles_;
  std::map<std::string, std::string> environment_;
  bool coprocessor_present_ = true;
  bool coprocessor_passes_test_ = true;
  bool break_checking_ = true;
  bool directory_full_ = false;
  CriticalErrorVector critical_error_vector_;
  uint16_t extended_error_ = 0;
  std::string type_ahead_;
  std::string pressed_keys_;
  std::map<std::pair<Service, int>, Fault> faults_;
  std::map<Service, int> call_counts_;
  std::vector<std::string> trace_;
  std::string console_output_;
};

// Runs `body` (normally the whole program) until it calls Terminate; returns the exit code.
// Throws std::logic_error if body returns normally or a DOS call follows Terminate.
uint8_t RunUntilTerminate(SimulatedDos& dos, const std::function<void()>& body);

}  // namespace veldrim::testing
