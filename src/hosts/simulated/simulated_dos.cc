/*
 * Plays DOS in memory for programs under test: a tree of files, devices and directories, a table
 * of open handles, and a record of console output. Paths from set-up and from calls pass through
 * Canonical, so both sides meet on the same key in `nodes_`. A handle stores that key and a file
 * position, and each read or write looks the node up again, so handles on one file share its bytes
 * but not their positions. Failures that a program can meet under DOS come back as error codes,
 * while mistakes in a test's set-up throw std::logic_error.
 */
#include "hosts/simulated/simulated_dos.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace veldrim::testing {
namespace {

constexpr uint16_t kFirstFileHandle = 5;
// One past the last handle: FreeHandle gives out 5 to 19, so at most fifteen files and devices are
// open at once.
constexpr uint16_t kHandleLimit = 20;
constexpr uint16_t kStandardInput = 0;
constexpr uint16_t kStandardOutput = 1;
// A key of exactly this length is a drive's root, and several methods test for the root by length
// alone.
constexpr size_t kRootLength = 3;  // "C:\\"

// Changes ASCII letters only and ignores the locale; bytes above 7Fh pass through as they are.
char UpperCase(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                              : character;
}

// Cuts a name to DOS's 8.3 form: at most 8 characters before the dot, 3 after it.
std::string EightDotThree(std::string_view component) {
  // Without a dot, `dot` is npos and the minimum is 8, so the name is simply cut.
  // "LONGFILENAME.TEXT" becomes "LONGFILE.TEX", and two long names that agree in the parts kept
  // reach the same node.
  const size_t dot = component.find('.');
  std::string name(component.substr(0, std::min<size_t>(dot, 8)));
  if (dot != std::string_view::npos) {
    name += '.';
    name += component.substr(dot + 1, 3);
  }
  return name;
}

// The two device words have bit 7 set, by which DOS tells a device from a disk file; the file word
// leaves it clear and carries the drive number in its low bits, 2 for C.
uint16_t StandardInformation(HandleKind kind) {
  switch (kind) {
    case HandleKind::kConsole:
      return 0x80D3;
    case HandleKind::kFile:
      return 0x0002;  // a disk file on drive C
    case HandleKind::kOtherDevice:
      break;
  }
  return 0x8084;
}

// The value beside the error is value-initialised, so a caller that looks at it despite the
// failure finds zero rather than garbage.
template <typename Value>
DosResult<Value> WithError(DosError error) {
  return DosResult<Value>{Value{}, error};
}

}  // namespace

SimulatedDos::SimulatedDos() {
  SetBreakChecking(true);
  // CheckParent wants a directory node above every new entry, so without this root nothing could
  // be created on C until set-up adds something there.
  nodes_["C:\\"] = Node{};
  // An empty node key marks a handle with no entry in `nodes_` behind it; ReadHandle and
  // WriteHandle test for it before any lookup.
  handles_[kStandardInput] =
      Handle{"", Access::kReadWrite, 0, StandardInformation(HandleKind::kConsole)};
  handles_[kStandardOutput] =
      Handle{"", Access::kReadWrite, 0, StandardInformation(HandleKind::kConsole)};
}

// ---------------------------------------------------------------------------------------------
// Set-up.

void SimulatedDos::SetCurrentDrive(uint8_t drive) {
  if (drive >= 26) throw std::logic_error("no such drive number: " + std::to_string(drive));
  current_drive_ = drive;
  // A drive exists once its root is a node, which is what CurrentDirectory checks; 0 is A and 25
  // is Z.
  MakeDirectories(std::string(1, static_cast<char>('A' + drive)) + ":\\");
}

void SimulatedDos::ChangeDirectory(std::string directory) {
  for (char& character : directory) character = character == '/' ? '\\' : UpperCase(character);
  // Kept in the form that CurrentDirectory hands out, with no drive and no backslash at either
  // end; empty means the root. The length limit leaves room for the terminating NUL in the
  // caller's buffer.
  if (directory.size() >= sizeof(DirectoryName) || directory.starts_with('\\') ||
      directory.ends_with('\\') || directory.find(':') != std::string::npos) {
    throw std::logic_error("not a current directory: " + directory);
  }
  current_directory_ = std::move(directory);
}

void SimulatedDos::SetStandardInput(HandleKind kind) {
  // Changes what the handle reports, not what it yields: with no node behind it, reads give 0
  // bytes for every kind. A closed standard input is open again after this.
  handles_[kStandardInput] = Handle{"", Access::kReadWrite, 0, StandardInformation(kind)};
}

void SimulatedDos::SetStandardOutput(HandleKind kind) {
  handles_[kStandardOutput] = Handle{"", Access::kReadWrite, 0, StandardInformation(kind)};
}

void SimulatedDos::AddDirectory(const std::string& path) {
  MakeDirectories(CanonicalOrThrow(path));
}

void SimulatedDos::AddFile(const std::string& path, std::string bytes, bool read_only) {
  AddEntry(path, Node{NodeKind::kFile, std::move(bytes), read_only, 0});
}

void SimulatedDos::AddCharacterDevice(const std::string& path, uint16_t information,
                                      std::string input) {
  // `input` becomes the node's bytes, which reads use up from the front.
  AddEntry(path, Node{NodeKind::kDevice, std::move(input), false, information});
}

// Missing parent directories are made on the way. A file or device already at the path is
// replaced, but a directory is not, since entries below it would lose their parent.
void SimulatedDos::AddEntry(std::string_view path, Node node) {
  const std::string key = CanonicalOrThrow(path);
  if (key.size() == kRootLength) throw std::logic_error("a drive's root is a directory: " + key);
  MakeDirectories(Parent(key));
  const auto found = nodes_.find(key);
  if (found != nodes_.end() && found->second.kind == NodeKind::kDirectory) {
    throw std::logic_error("already a directory: " + key);
  }
  nodes_[key] = std::move(node);
}

void SimulatedDos::TypeAhead(const std::string& keys) { type_ahead_ += keys; }

void SimulatedDos::PressKey(char key) { pressed_keys_ += key; }

// Stops new entries only; CreateHandle can still truncate a file that exists.
void SimulatedDos::SetDirectoryFull(bool full) { directory_full_ = full; }

// ---------------------------------------------------------------------------------------------
// Observation.

std::optional<std::string> SimulatedDos::FileContents(const std::string& path) const {
  // A missing path, a directory and a device all give nullopt, while a path that is not fully
  // qualified throws.
  const auto found = nodes_.find(CanonicalOrThrow(path));
  if (found == nodes_.end() || found->second.kind != NodeKind::kFile) return std::nullopt;
  return found->second.bytes;
}

bool SimulatedDos::Exists(const std::string& path) const {
  return nodes_.contains(CanonicalOrThrow(path));
}

std::vector<std::string> SimulatedDos::FilePaths() const {
  std::vector<std::string> paths;
  for (const auto& [key, node] : nodes_) {
    if (node.kind == NodeKind::kFile) paths.push_back(key);
  }
  return paths;
}

const std::string& SimulatedDos::console_output() const { return console_output_; }

// Leaves out the standard handles, so the list is empty once a program has closed all that it
// opened.
std::vector<uint16_t> SimulatedDos::OpenHandles() const {
  std::vector<uint16_t> open;
  for (const auto& [number, handle] : handles_) {
    if (number >= kFirstFileHandle) open.push_back(number);
  }
  return open;
}

// ---------------------------------------------------------------------------------------------
// Paths.

std::optional<std::string> SimulatedDos::Canonical(std::string_view path) {
  // Gives the key of a path, or nullopt if it has no drive and root or has an empty component, as
  // from a doubled or trailing backslash. "c:/game/longfilename.text" gives
  // "C:\GAME\LONGFILE.TEX".
  std::string text;
  for (char character : path) text += character == '/' ? '\\' : UpperCase(character);
  if (text.size() < kRootLength || text[0] < 'A' || text[0] > 'Z' || text[1] != ':' ||
      text[2] != '\\') {
    return std::nullopt;
  }
  std::string key = text.substr(0, kRootLength);
  std::string_view rest = text;
  rest.remove_prefix(kRootLength);
  if (rest.empty()) return key;
  for (size_t start = 0;;) {
    const size_t end = rest.find('\\', start);
    // For the last component `end` is npos, and substr cuts the oversized length at the end of the
    // text.
    const std::string_view component = rest.substr(start, end - start);
    if (component.empty()) return std::nullopt;
    // The root already ends in a backslash, so a separator is added only from the second component
    // on.
    if (key.size() > kRootLength) key += '\\';
    key += EightDotThree(component);
    if (end == std::string_view::npos) return key;
    start = end + 1;
  }
}

std::string SimulatedDos::Parent(const std::string& key) {
  const size_t separator = key.rfind('\\');
  // The root keeps its backslash where other directories have none: "C:\A.DAT" gives "C:\",
  // "C:\GAME\A.DAT" gives "C:\GAME". The parent of a root is the root itself.
  return key.substr(0, separator == kRootLength - 1 ? kRootLength : separator);
}

std::string SimulatedDos::CanonicalOrThrow(std::string_view path) const {
  std::optional<std::string> key = Canonical(path);
  if (!key) throw std::logic_error("not a fully qualified path: " + std::string(path));
  return *key;
}

// From the directory itself up to the first one that exists.
void SimulatedDos::MakeDirectories(const std::string& key) {
  for (std::string directory = key;; directory = Parent(directory)) {
    const auto found = nodes_.find(directory);
    if (found != nodes_.end()) {
      if (found->second.kind != NodeKind::kDirectory) {
        throw std::logic_error("not a directory: " + directory);
      }
      // The climb can stop here because a directory is entered together with its parents, so those
      // above this one exist already.
      return;
    }
    nodes_[directory] = Node{};
    if (directory.size() == kRootLength) return;
  }
}

DosError SimulatedDos::CheckParent(const std::string& key) const {
  // A root has no parent to look for, so its own presence decides whether the drive exists.
  if (key.size() == kRootLength) {
    return nodes_.contains(key) ? DosError::kNone : DosError::kPathNotFound;
  }
  const auto parent = nodes_.find(Parent(key));
  return parent != nodes_.end() && parent->second.kind == NodeKind::kDirectory
             ? DosError::kNone
             : DosError::kPathNotFound;
}

// ---------------------------------------------------------------------------------------------
// Calls.

std::optional<uint16_t> SimulatedDos::FreeHandle() const {
  // Gives the lowest free number, so a closed handle's number is soon used again. Handles 0 to 4
  // are not given out, even when closed.
  for (uint16_t number = kFirstFileHandle; number < kHandleLimit; ++number) {
    if (!handles_.contains(number)) return number;
  }
  return std::nullopt;
}

uint8_t SimulatedDos::CurrentDrive() { return current_drive_; }

DosResult<> SimulatedDos::CurrentDirectory(uint8_t drive, DirectoryName& directory) {
  // The argument counts from 1 with 0 for the current drive, while `index` counts from 0: 3
  // becomes 2, drive C.
  const uint8_t index = drive == 0 ? current_drive_ : static_cast<uint8_t>(drive - 1);
  if (index >= 26 || !nodes_.contains(std::string(1, static_cast<char>('A' + index)) + ":\\")) {
    return WithError<NoValue>(FailWithCode(DosError::kInvalidDrive));
  }
  // Only the current drive has a directory of its own; any other existing drive reports its root,
  // an empty string.
  const std::string name = index == current_drive_ ? current_directory_ : std::string();
  std::memcpy(directory, name.c_str(), name.size() + 1);
  return DosResult<>::Success();
}

DosResult<uint16_t> SimulatedDos::OpenHandle(std::string_view path, uint8_t access) {
  // Bits outside the access code are dropped here and have no effect on the open.
  const uint8_t access_code = access & kAccessCodeBits;
  if (access_code > kAccessCodeReadWrite)
    return WithError<uint16_t>(FailWithCode(DosError::kInvalidAccess));
  const std::optional<std::string> key = Canonical(path);
  if (!key) return WithError<uint16_t>(FailWithCode(DosError::kPathNotFound));
  const auto found = nodes_.find(*key);
  if (found == nodes_.end()) {
    // Tells a missing directory from a missing file: the parent's error comes first, and file not
    // found is reported only when the parent is there.
    const DosError parent_error = CheckParent(*key);
    return WithError<uint16_t>(
        FailWithCode(parent_error != DosError::kNone ? parent_error : DosError::kFileNotFound));
  }
  const Node& node = found->second;
  if (node.kind == NodeKind::kDirectory || (node.read_only && access_code != kAccessCodeRead)) {
    return WithError<uint16_t>(FailWithCode(DosError::kAccessDenied));
  }
  const std::optional<uint16_t> number = FreeHandle();
  if (!number) return WithError<uint16_t>(FailWithCode(DosError::kTooManyOpenFiles));
  // A device reports the word it was set up with; a file gets its drive number, so one on C
  // reports 2.
  const uint16_t information = node.kind == NodeKind::kDevice
                                   ? node.information
                                   : static_cast<uint16_t>(((*key)[0] - 'A') & 0x3F);
  handles_[*number] = Handle{*key, static_cast<Access>(access_code), 0, information};
  return DosResult<uint16_t>::Success(*number);
}

DosResult<uint16_t> SimulatedDos::CreateHandle(std::string_view path, uint16_t attributes) {
  const std::optional<std::string> key = Canonical(path);
  if (!key) return WithError<uint16_t>(FailWithCode(DosError::kPathNotFound));
  if (const DosError parent_error = CheckParent(*key); parent_error != DosError::kNone) {
    return WithError<uint16_t>(FailWithCode(parent_error));
  }
  const auto found = nodes_.find(*key);
  const bool exists = found != nodes_.end();
  if (exists && (found->second.kind == NodeKind::kDirectory || found->second.read_only)) {
    return WithError<uint16_t>(FailWithCode(DosError::kAccessDenied));
  }
  // The caller sees access denied, as for a read-only file; kCannotMakeEntry goes to FailWithCode
  // as the more exact cause.
  if (!exists && directory_full_) {
    return WithError<uint16_t>(FailWithCode(DosError::kAccessDenied, DosError::kCannotMakeEntry));
  }
  // Must come before the truncation below: when no handle is free, the call fails with the
  // existing file's contents untouched.
  const std::optional<uint16_t> number = FreeHandle();
  if (!number) return WithError<uint16_t>(FailWithCode(DosError::kTooManyOpenFiles));
  uint16_t information = static_cast<uint16_t>(((*key)[0] - 'A') & 0x3F);
  // Creating over a device just opens it; its unread input stays and the attributes are ignored.
  if (exists && found->second.kind == NodeKind::kDevice) {
    information = found->second.information;
  } else {
    // DOS truncates a file that already exists.
    nodes_[*key] = Node{NodeKind::kFile, "", (attributes & 0x01) != 0, 0};
  }
  // The handle can write even if the attributes have just made the file read-only; that bit holds
  // back later opens and creates.
  handles_[*number] = Handle{*key, Access::kReadWrite, 0, information};
  return DosResult<uint16_t>::Success(*number);
}

DosResult<> SimulatedDos::CloseHandle(uint16_t handle) {
  // Closing leaves the node alone. Standard handles can be closed too, and closing a handle twice
  // fails the second time.
  if (handles_.erase(handle) == 0) {
    return WithError<NoValue>(FailWithCode(DosError::kInvalidHandle));
  }
  return DosResult<>::Success();
}

DosResult<uint16_t> SimulatedDos::ReadHandle(uint16_t handle, std::span<uint8_t> buffer) {
  if (buffer.size() > 0xFFFF) throw std::logic_error("DOS reads at most FFFFh bytes at once");
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return WithError<uint16_t>(FailWithCode(DosError::kInvalidHandle));
  Handle& open = found->second;
  if (open.access == Access::kWrite) {
    return WithError<uint16_t>(FailWithCode(DosError::kAccessDenied));
  }
  // Stays 0 for a standard handle and at or past the end of a file; both are successful reads of
  // no bytes, not errors.
  size_t count = 0;
  if (!open.node.empty()) {
    Node& node = nodes_.at(open.node);
    if (node.kind == NodeKind::kDevice) {
      count = std::min(buffer.size(), node.bytes.size());
      std::copy_n(node.bytes.begin(), count, buffer.begin());
      node.bytes.erase(0, count);
    } else if (open.position < node.bytes.size()) {
      // Near the end the read is short: at position 8 of a 10-byte file, a 4-byte buffer gets 2
      // bytes.
      count = std::min<size_t>(buffer.size(), node.bytes.size() - open.position);
      std::copy_n(node.bytes.begin() + open.position, count, buffer.begin());
      open.position += static_cast<uint32_t>(count);
    }
  }
  return DosResult<uint16_t>::Success(static_cast<uint16_t>(count));
}

DosResult<uint16_t> SimulatedDos::WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) {
  if (bytes.size() > 0xFFFF) throw std::logic_error("DOS writes at most FFFFh bytes at once");
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return WithError<uint16_t>(FailWithCode(DosError::kInvalidHandle));
  Handle& open = found->second;
  if (open.access == Access::kRead) {
    return WithError<uint16_t>(FailWithCode(DosError::kAccessDenied));
  }
  size_t count = bytes.size();
  // Without a node, bytes written to standard output are kept for the test and those to any other
  // handle are dropped; both count as fully written. Writes to a device node are likewise accepted
  // and dropped.
  if (open.node.empty()) {
    if (handle == kStandardOutput) console_output_.append(bytes.begin(), bytes.end());
  } else if (Node& node = nodes_.at(open.node); node.kind == NodeKind::kFile) {
    // The comparison keeps the unsigned subtraction from wrapping when the pointer has been moved
    // past the largest size.
    const size_t room = open.position < kMaximumFileSize ? kMaximumFileSize - open.position : 0;
    if (bytes.empty() && open.position <= kMaximumFileSize) {
      // A write of no bytes makes the file end at the file pointer, shorter or longer.
      node.bytes.resize(open.position, '\0');
    }
    count = std::min(count, room);
    if (count > 0) {
      // A gap left by moving the pointer past the end is filled with zeros: 2 bytes written at 10
      // to a 4-byte file make it 12 long, with bytes 4 to 9 zero.
      if (node.bytes.size() < open.position + count) node.bytes.resize(open.position + count, '\0');
      std::copy_n(bytes.begin(), count, node.bytes.begin() + open.position);
      open.position += static_cast<uint32_t>(count);
    }
  }
  return DosResult<uint16_t>::Success(static_cast<uint16_t>(count));
}

DosResult<uint32_t> SimulatedDos::MoveFilePointer(uint16_t handle, uint32_t offset) {
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return WithError<uint32_t>(FailWithCode(DosError::kInvalidHandle));
  // Counts from the start of the file and is not checked against its size: a later read there
  // gives 0 bytes, and a later write extends the file.
  found->second.position = offset;
  return DosResult<uint32_t>::Success(offset);
}

DosResult<uint16_t> SimulatedDos::GetDeviceInformation(uint16_t handle) {
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return WithError<uint16_t>(FailWithCode(DosError::kInvalidHandle));
  return DosResult<uint16_t>::Success(found->second.information);
}

DosResult<PlainMarks> SimulatedDos::MarkPlainRecords(uint16_t /*list*/, uint16_t /*target*/,
                                                     uint8_t /*byte*/) {
  // Refused whatever the arguments, and without FailWithCode, which the other failing calls go
  // through.
  return DosResult<PlainMarks>::Failure(DosError::kInvalidFunction);
}

DosResult<> SimulatedDos::SetDeviceInformation(uint16_t handle, uint16_t information) {
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return WithError<NoValue>(FailWithCode(DosError::kInvalidHandle));
  // Changes this handle alone; the node keeps its word, so opening the device again reports the
  // original one.
  found->second.information = information;
  return DosResult<>::Success();
}

void SimulatedDos::DirectConsoleOutput(uint8_t character) {
  // Bypasses handle 1, so it works even when standard output is closed, yet shares its record,
  // which keeps both kinds of output in order.
  console_output_ += static_cast<char>(character);
}

void SimulatedDos::FlushAndReadKey() {
  // Only keys from before the call are thrown away; the key consumed below comes from PressKey,
  // one for each call. With none left the run would hang, so it throws instead.
  type_ahead_.clear();
  if (pressed_keys_.empty()) throw std::logic_error("the run waits for a key that nobody presses");
  pressed_keys_.erase(0, 1);
}

// Leaves by exception so that control never returns to the program; its destructors run on the way
// out, and a catch-all in between would keep the run from ending.
void SimulatedDos::Terminate(uint8_t exit_code) { throw SimulatedExit{exit_code}; }

}  // namespace veldrim::testing
