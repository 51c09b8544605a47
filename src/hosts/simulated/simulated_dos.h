#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/hosted/hosted_dos.h"
#include "platform/dos_service_list.h"
#include "platform/dos_services.h"

namespace veldrim::testing {

// What the standard handles 0 and 1 are.
enum class HandleKind { kConsole, kFile, kOtherDevice };

// Thrown by Terminate so that the run ends without ending the test; only the test harness catches
// it.
struct SimulatedExit {
  uint8_t exit_code;
};

// DOS in memory: drives with directories, files and character devices, the process's handles,
// the console, the keyboard and the start-up environment. It raises no critical error of its
// own; faults are staged on it, and its calls recorded, by a FaultStagingDos over it.
//
// Limits: handles 5 to 19 can be open at once (DOS's default of 20 per process); handles 2 to 4
// do not exist; a file cannot grow beyond kMaximumFileSize, a write past it takes only the bytes
// that fit, as on a full disk. Every path handed to a DOS call must be fully qualified
// ("C:\\..."); any other is path not found. Each component is cut to the 8.3 form before it is
// compared, as DOS does.
class SimulatedDos final : public HostedDos {
 public:
  static constexpr uint32_t kMaximumFileSize = 16 * 1024 * 1024;

  // DOS 5.00, current drive C (2), current directory the root, handles 0 and 1 the console, no
  // environment, coprocessor present and passing, break checking on, drive C:\ exists.
  SimulatedDos();

  // Set-up.
  using HostedDos::SetVersion;
  // 0 = A; makes that drive's root exist. The current directory applies to the current drive;
  // every other drive is at its root.
  void SetCurrentDrive(uint8_t drive);
  // "GAMES" or "GAMES\\LEVELS"; "" = root. The directory itself is not created.
  void ChangeDirectory(std::string directory);
  void SetStandardInput(HandleKind kind);
  void SetStandardOutput(HandleKind kind);
  // "C:\\GAMES"; also makes the directories above it exist, a drive's root included ("A:\\").
  void AddDirectory(const std::string& path);
  // "C:\\WHITE.DAT"; makes the directories above it exist and replaces a file of that name.
  void AddFile(const std::string& path, std::string bytes, bool read_only = false);
  // A device whose name DOS resolves at this path; reads give `input`, then nothing.
  void AddCharacterDevice(const std::string& path, uint16_t information, std::string input = "");
  using HostedDos::SetCoprocessor;
  using HostedDos::SetEnvironment;
  // Keys typed before the prompt: FlushAndReadKey discards them.
  void TypeAhead(const std::string& keys);
  // A key pressed while FlushAndReadKey waits, one per call. FlushAndReadKey with none queued
  // throws std::logic_error: the run would hang.
  void PressKey(char key);
  // A full directory: a create of a new entry fails with DOS error 5, extended error 52h.
  void SetDirectoryFull(bool full);

  // Observation.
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
  // break_checking(), critical_error_vector() and processor_exception_vector(): of HostedDos.

  // The drive, the files and the console, as platform/dos_service_list.h lists them.
  VELDRIM_FILE_SERVICES(VELDRIM_OVERRIDE)
  VELDRIM_CONSOLE_SERVICES(VELDRIM_OVERRIDE, VELDRIM_ENDING_OVERRIDE)
  // Not served: a run here goes record by record.
  VELDRIM_PASS_SERVICES(VELDRIM_OVERRIDE)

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
  // The canonical key of a path: upper case, "\\" separators, components cut to 8.3. nullopt
  // when the path is not "X:\\..." or has an empty component.
  static std::optional<std::string> Canonical(std::string_view path);
  static std::string Parent(const std::string& key);
  std::string CanonicalOrThrow(std::string_view path) const;
  // Places a file or device, making the directories above it.
  void AddEntry(std::string_view path, Node node);
  void MakeDirectories(const std::string& key);
  // The DOS error that looking up the directory holding `key` meets, if any.
  DosError CheckParent(const std::string& key) const;
  // The lowest free handle from 5, or nullopt when all are taken.
  std::optional<uint16_t> FreeHandle() const;

  uint8_t current_drive_ = 2;
  std::string current_directory_;
  std::map<std::string, Node> nodes_;
  std::map<uint16_t, Handle> handles_;
  bool directory_full_ = false;
  std::string type_ahead_;
  std::string pressed_keys_;
  std::string console_output_;
};

}  // namespace veldrim::testing
