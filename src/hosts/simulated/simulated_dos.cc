#include "hosts/simulated/simulated_dos.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace veldrim::testing {
namespace {

constexpr uint16_t kFirstFileHandle = 5;
constexpr uint16_t kHandleLimit = 20;
constexpr uint16_t kStandardInput = 0;
constexpr uint16_t kStandardOutput = 1;
constexpr size_t kRootLength = 3;  // "C:\\"

// "nnh" or "nnnnh": upper-case hexadecimal, zero-filled to `digits`.
std::string Hex(unsigned value, int digits) {
  std::string text;
  do {
    text.insert(text.begin(), "0123456789ABCDEF"[value % 16]);
    value /= 16;
  } while (value != 0);
  if (static_cast<int>(text.size()) < digits) text.insert(0, digits - text.size(), '0');
  return text + "h";
}

std::string Decimal(uint64_t value) { return std::to_string(value); }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string YesNo(bool value) { return value ? "yes" : "no"; }

char UpperCase(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                              : character;
}

// Cuts a name to DOS's 8.3 form: at most 8 characters before the dot, 3 after it.
std::string EightDotThree(std::string_view component) {
  const size_t dot = component.find('.');
  std::string name(component.substr(0, std::min<size_t>(dot, 8)));
  if (dot != std::string_view::npos) {
    name += '.';
    name += component.substr(dot + 1, 3);
  }
  return name;
}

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

template <typename Value>
DosResult<Value> WithError(uint16_t error) {
  return DosResult<Value>{Value{}, error};
}

}  // namespace

SimulatedDos::SimulatedDos() {
  nodes_["C:\\"] = Node{};
  handles_[kStandardInput] =
      Handle{"", Access::kReadWrite, 0, StandardInformation(HandleKind::kConsole)};
  handles_[kStandardOutput] =
      Handle{"", Access::kReadWrite, 0, StandardInformation(HandleKind::kConsole)};
}

// ---------------------------------------------------------------------------------------------
// Set-up.

void SimulatedDos::SetVersion(uint8_t major, uint8_t minor) { version_ = {major, minor}; }

void SimulatedDos::SetCurrentDrive(uint8_t drive) {
  if (drive >= 26) throw std::logic_error("no such drive number: " + Decimal(drive));
  current_drive_ = drive;
  MakeDirectories(std::string(1, static_cast<char>('A' + drive)) + ":\\");
}

void SimulatedDos::ChangeDirectory(std::string directory) {
  for (char& character : directory) character = character == '/' ? '\\' : UpperCase(character);
  if (directory.size() >= sizeof(DirectoryName) || directory.starts_with('\\') ||
      directory.ends_with('\\') || directory.find(':') != std::string::npos) {
    throw std::logic_error("not a current directory: " + directory);
  }
  current_directory_ = std::move(directory);
}

void SimulatedDos::FailCurrentDirectory(uint16_t dos_error) {
  current_directory_error_ = dos_error;
}

void SimulatedDos::SetStandardInput(HandleKind kind) {
  handles_[kStandardInput] = Handle{"", Access::kReadWrite, 0, StandardInformation(kind)};
}

void SimulatedDos::SetStandardOutput(HandleKind kind) {
  handles_[kStandardOutput] = Handle{"", Access::kReadWrite, 0, StandardInformation(kind)};
}

void SimulatedDos::AddDirectory(const std::string& path) { MakeDirectories(CanonicalOrThrow(path)); }

void SimulatedDos::AddFile(const std::string& path, std::string bytes, bool read_only) {
  AddEntry(path, Node{NodeKind::kFile, std::move(bytes), read_only, 0});
}

void SimulatedDos::AddCharacterDevice(const std::string& path, uint16_t information, std::string input) {
  AddEntry(path, Node{NodeKind::kDevice, std::move(input), false, information});
}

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

void SimulatedDos::SetEnvironment(std::string name, std::string value) {
  environment_[std::move(name)] = std::move(value);
}

void SimulatedDos::SetCoprocessor(bool present, bool passes_test) {
  coprocessor_present_ = present;
  coprocessor_passes_test_ = passes_test;
}

void SimulatedDos::TypeAhead(const std::string& keys) { type_ahead_ += keys; }

void SimulatedDos::PressKey(char key) { pressed_keys_ += key; }

// ---------------------------------------------------------------------------------------------
// Faults.

void SimulatedDos::StageFault(Service service, int nth, Fault fault) {
  if (service == Service::kTerminate) throw std::logic_error("Terminate cannot fail");
  if (nth < 1) throw std::logic_error("calls are counted from 1");
  if (!faults_.emplace(std::pair{service, nth}, fault).second) {
    throw std::logic_error("a fault is already staged on call " + Decimal(nth));
  }
}

void SimulatedDos::FailCall(Service service, int nth, uint16_t dos_error, uint16_t extended_error) {
  if (dos_error == 0) throw std::logic_error("a refusal needs a DOS error code");
  StageFault(service, nth, Refusal{dos_error, extended_error});
}

void SimulatedDos::RaiseCriticalError(Service service, int nth, uint8_t error_code,
                                      CriticalDevice device) {
  StageFault(service, nth, CriticalError{error_code, device});
}

void SimulatedDos::ShortWrite(int nth_write, uint16_t bytes_taken) {
  StageFault(Service::kWrite, nth_write, ShortTransfer{bytes_taken});
}

void SimulatedDos::SetDirectoryFull(bool full) { directory_full_ = full; }

// ---------------------------------------------------------------------------------------------
// Observation.

const std::vector<std::string>& SimulatedDos::trace() const { return trace_; }

int SimulatedDos::CallCount(Service service) const {
  const auto found = call_counts_.find(service);
  return found == call_counts_.end() ? 0 : found->second;
}

std::optional<std::string> SimulatedDos::FileContents(const std::string& path) const {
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

std::vector<uint16_t> SimulatedDos::OpenHandles() const {
  std::vector<uint16_t> open;
  for (const auto& [number, handle] : handles_) {
    if (number >= kFirstFileHandle) open.push_back(number);
  }
  return open;
}

bool SimulatedDos::break_checking() const { return break_checking_; }

CriticalErrorVector SimulatedDos::critical_error_vector() const { return critical_error_vector_; }

// ---------------------------------------------------------------------------------------------
// Paths.

std::optional<std::string> SimulatedDos::Canonical(std::string_view path) {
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
    const std::string_view component = rest.substr(start, end - start);
    if (component.empty()) return std::nullopt;
    if (key.size() > kRootLength) key += '\\';
    key += EightDotThree(component);
    if (end == std::string_view::npos) return key;
    start = end + 1;
  }
}

std::string SimulatedDos::Parent(const std::string& key) {
  const size_t separator = key.rfind('\\');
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
      return;
    }
    nodes_[directory] = Node{};
    if (directory.size() == kRootLength) return;
  }
}

uint16_t SimulatedDos::CheckParent(const std::string& key) const {
  if (key.size() == kRootLength) return nodes_.contains(key) ? 0 : kDosPathNotFound;
  const auto parent = nodes_.find(Parent(key));
  return parent != nodes_.end() && parent->second.kind == NodeKind::kDirectory ? 0
                                                                               : kDosPathNotFound;
}

// ---------------------------------------------------------------------------------------------
// Calls.

std::optional<uint16_t> SimulatedDos::BeginCall(Service service, const std::string& call) {
  const int nth = ++call_counts_[service];
  const auto found = faults_.find({service, nth});
  if (found == faults_.end()) return std::nullopt;
  const Fault fault = found->second;
  if (const auto* refusal = std::get_if<Refusal>(&fault)) {
    return Fail(call, refusal->dos_error, refusal->extended_error);
  }
  const auto* critical = std::get_if<CriticalError>(&fault);
  if (critical == nullptr) return std::nullopt;  // a short write, applied by WriteHandle
  trace_.push_back(call + " -> critical " + Hex(critical->error_code, 2) +
                   (critical->device == CriticalDevice::kDisk ? " disk" : " character"));
  extended_error_ = critical->error_code + kCriticalExtendedErrorBase;
  // DOS's own handler is not simulated: without one of the program's, the call fails.
  if (critical_error_vector_.handler == nullptr) return kDosAccessDenied;
  // The handler may call back into this object, and usually ends the run from inside.
  const CriticalErrorVector vector = critical_error_vector_;
  vector.handler(vector.context, critical->error_code, critical->device);
  return 0;
}

void SimulatedDos::Record(const std::string& call, const std::string& result) {
  trace_.push_back(call + " -> " + result);
}

uint16_t SimulatedDos::Fail(const std::string& call, uint16_t dos_error, uint16_t extended_error) {
  extended_error_ = extended_error;
  Record(call, "error " + Decimal(dos_error));
  return dos_error;
}

uint16_t SimulatedDos::Fail(const std::string& call, uint16_t dos_error) {
  return Fail(call, dos_error, dos_error);
}

std::optional<uint16_t> SimulatedDos::FreeHandle() const {
  for (uint16_t number = kFirstFileHandle; number < kHandleLimit; ++number) {
    if (!handles_.contains(number)) return number;
  }
  return std::nullopt;
}

DosVersion SimulatedDos::GetVersion() {
  const std::string call = "30h GetVersion";
  if (BeginCall(Service::kGetVersion, call)) return {};
  const std::string minor = Decimal(version_.minor);
  Record(call, Decimal(version_.major) + "." + (minor.size() < 2 ? "0" : "") + minor);
  return version_;
}

uint8_t SimulatedDos::CurrentDrive() {
  const std::string call = "19h CurrentDrive";
  if (BeginCall(Service::kCurrentDrive, call)) return 0;
  Record(call, Decimal(current_drive_));
  return current_drive_;
}

DosResult<> SimulatedDos::CurrentDirectory(uint8_t drive, DirectoryName& directory) {
  const std::string call = "47h CurrentDirectory " + Decimal(drive);
  if (const auto taken = BeginCall(Service::kCurrentDirectory, call)) return WithError<NoValue>(*taken);
  if (current_directory_error_) return WithError<NoValue>(Fail(call, *current_directory_error_));
  const uint8_t index = drive == 0 ? current_drive_ : static_cast<uint8_t>(drive - 1);
  if (index >= 26 || !nodes_.contains(std::string(1, static_cast<char>('A' + index)) + ":\\")) {
    return WithError<NoValue>(Fail(call, kDosInvalidDrive));
  }
  const std::string name = index == current_drive_ ? current_directory_ : std::string();
  std::memcpy(directory, name.c_str(), name.size() + 1);
  Record(call, Quoted(name));
  return DosResult<>::Success();
}

DosResult<uint16_t> SimulatedDos::OpenHandle(std::string_view path, uint8_t access) {
  const std::string call = "3Dh OpenHandle " + std::string(path) + " " + Hex(access, 2);
  if (const auto taken = BeginCall(Service::kOpen, call)) return WithError<uint16_t>(*taken);
  const uint8_t access_code = access & 0x07;
  if (access_code > 2) return WithError<uint16_t>(Fail(call, kDosInvalidAccess));
  const std::optional<std::string> key = Canonical(path);
  if (!key) return WithError<uint16_t>(Fail(call, kDosPathNotFound));
  const auto found = nodes_.find(*key);
  if (found == nodes_.end()) {
    const uint16_t parent_error = CheckParent(*key);
    return WithError<uint16_t>(Fail(call, parent_error != 0 ? parent_error : kDosFileNotFound));
  }
  const Node& node = found->second;
  if (node.kind == NodeKind::kDirectory || (node.read_only && access_code != 0)) {
    return WithError<uint16_t>(Fail(call, kDosAccessDenied));
  }
  const std::optional<uint16_t> number = FreeHandle();
  if (!number) return WithError<uint16_t>(Fail(call, kDosTooManyOpenFiles));
  const uint16_t information = node.kind == NodeKind::kDevice
                                   ? node.information
                                   : static_cast<uint16_t>(((*key)[0] - 'A') & 0x3F);
  handles_[*number] = Handle{*key, static_cast<Access>(access_code), 0, information};
  Record(call, Decimal(*number));
  return DosResult<uint16_t>::Success(*number);
}

DosResult<uint16_t> SimulatedDos::CreateHandle(std::string_view path, uint16_t attributes) {
  const std::string call = "3Ch CreateHandle " + std::string(path) + " " + Decimal(attributes);
  if (const auto taken = BeginCall(Service::kCreate, call)) return WithError<uint16_t>(*taken);
  const std::optional<std::string> key = Canonical(path);
  if (!key) return WithError<uint16_t>(Fail(call, kDosPathNotFound));
  if (const uint16_t parent_error = CheckParent(*key)) {
    return WithError<uint16_t>(Fail(call, parent_error));
  }
  const auto found = nodes_.find(*key);
  const bool exists = found != nodes_.end();
  if (exists && (found->second.kind == NodeKind::kDirectory || found->second.read_only)) {
    return WithError<uint16_t>(Fail(call, kDosAccessDenied));
  }
  if (!exists && directory_full_) {
    return WithError<uint16_t>(Fail(call, kDosAccessDenied, kExtendedCannotMakeEntry));
  }
  const std::optional<uint16_t> number = FreeHandle();
  if (!number) return WithError<uint16_t>(Fail(call, kDosTooManyOpenFiles));
  uint16_t information = static_cast<uint16_t>(((*key)[0] - 'A') & 0x3F);
  if (exists && found->second.kind == NodeKind::kDevice) {
    information = found->second.information;
  } else {
    // DOS truncates a file that already exists.
    nodes_[*key] = Node{NodeKind::kFile, "", (attributes & 0x01) != 0, 0};
  }
  handles_[*number] = Handle{*key, Access::kReadWrite, 0, information};
  Record(call, Decimal(*number));
  return DosResult<uint16_t>::Success(*number);
}

DosResult<> SimulatedDos::CloseHandle(uint16_t handle) {
  const std::string call = "3Eh CloseHandle " + Decimal(handle);
  if (const auto taken = BeginCall(Service::kClose, call)) return WithError<NoValue>(*taken);
  if (handles_.erase(handle) == 0) return WithError<NoValue>(Fail(call, kDosInvalidHandle));
  Record(call, "ok");
  return DosResult<>::Success();
}

DosResult<uint16_t> SimulatedDos::ReadHandle(uint16_t handle, std::span<uint8_t> buffer) {
  if (buffer.size() > 0xFFFF) throw std::logic_error("DOS reads at most FFFFh bytes at once");
  const std::string call = "3Fh ReadHandle " + Decimal(handle) + " " + Decimal(buffer.size());
  if (const auto taken = BeginCall(Service::kRead, call)) return WithError<uint16_t>(*taken);
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return WithError<uint16_t>(Fail(call, kDosInvalidHandle));
  Handle& open = found->second;
  if (open.access == Access::kWrite) return WithError<uint16_t>(Fail(call, kDosAccessDenied));
  size_t count = 0;
  if (!open.node.empty()) {
    Node& node = nodes_.at(open.node);
    if (node.kind == NodeKind::kDevice) {
      count = std::min(buffer.size(), node.bytes.size());
      std::copy_n(node.bytes.begin(), count, buffer.begin());
      node.bytes.erase(0, count);
    } else if (open.position < node.bytes.size()) {
      count = std::min<size_t>(buffer.size(), node.bytes.size() - open.position);
      std::copy_n(node.bytes.begin() + open.position, count, buffer.begin());
      open.position += static_cast<uint32_t>(count);
    }
  }
  Record(call, Decimal(count));
  return DosResult<uint16_t>::Success(static_cast<uint16_t>(count));
}

DosResult<uint16_t> SimulatedDos::WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) {
  if (bytes.size() > 0xFFFF) throw std::logic_error("DOS writes at most FFFFh bytes at once");
  const std::string call = "40h WriteHandle " + Decimal(handle) + " " + Decimal(bytes.size());
  if (const auto taken = BeginCall(Service::kWrite, call)) return WithError<uint16_t>(*taken);
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return WithError<uint16_t>(Fail(call, kDosInvalidHandle));
  Handle& open = found->second;
  if (open.access == Access::kRead) return WithError<uint16_t>(Fail(call, kDosAccessDenied));
  size_t count = bytes.size();
  const auto fault = faults_.find({Service::kWrite, CallCount(Service::kWrite)});
  if (fault != faults_.end()) {
    if (const auto* short_transfer = std::get_if<ShortTransfer>(&fault->second)) {
      count = std::min<size_t>(count, short_transfer->bytes_taken);
    }
  }
  if (open.node.empty()) {
    if (handle == kStandardOutput) console_output_.append(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(count));
  } else if (Node& node = nodes_.at(open.node); node.kind == NodeKind::kFile) {
    const size_t room = open.position < kMaximumFileSize ? kMaximumFileSize - open.position : 0;
    if (bytes.empty() && open.position <= kMaximumFileSize) {
      // A write of no bytes makes the file end at the file pointer, shorter or longer.
      node.bytes.resize(open.position, '\0');
    }
    count = std::min(count, room);
    if (count > 0) {
      if (node.bytes.size() < open.position + count) node.bytes.resize(open.position + count, '\0');
      std::copy_n(bytes.begin(), count, node.bytes.begin() + open.position);
      open.position += static_cast<uint32_t>(count);
    }
  }
  Record(call, Decimal(count));
  return DosResult<uint16_t>::Success(static_cast<uint16_t>(count));
}

DosResult<uint32_t> SimulatedDos::MoveFilePointer(uint16_t handle, uint32_t offset) {
  const std::string call = "42h MoveFilePointer " + Decimal(handle) + " " + Decimal(offset);
  if (const auto taken = BeginCall(Service::kMoveFilePointer, call)) {
    return WithError<uint32_t>(*taken);
  }
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return WithError<uint32_t>(Fail(call, kDosInvalidHandle));
  found->second.position = offset;
  Record(call, Decimal(offset));
  return DosResult<uint32_t>::Success(offset);
}

DosResult<uint16_t> SimulatedDos::GetDeviceInformation(uint16_t handle) {
  const std::string call = "4400h GetDeviceInformation " + Decimal(handle);
  if (const auto taken = BeginCall(Service::kGetDeviceInformation, call)) {
    return WithError<uint16_t>(*taken);
  }
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return WithError<uint16_t>(Fail(call, kDosInvalidHandle));
  Record(call, Hex(found->second.information, 4));
  return DosResult<uint16_t>::Success(found->second.information);
}

DosResult<> SimulatedDos::SetDeviceInformation(uint16_t handle, uint16_t information) {
  const std::string call =
      "4401h SetDeviceInformation " + Decimal(handle) + " " + Hex(information, 4);
  if (const auto taken = BeginCall(Service::kSetDeviceInformation, call)) return WithError<NoValue>(*taken);
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return WithError<NoValue>(Fail(call, kDosInvalidHandle));
  found->second.information = information;
  Record(call, "ok");
  return DosResult<>::Success();
}

uint16_t SimulatedDos::GetExtendedError() {
  const std::string call = "59h GetExtendedError";
  if (BeginCall(Service::kGetExtendedError, call)) return 0;
  Record(call, Hex(extended_error_, 2));
  return extended_error_;
}

void SimulatedDos::DirectConsoleOutput(uint8_t character) {
  const std::string call = "06h DirectConsoleOutput " + Hex(character, 2);
  if (BeginCall(Service::kDirectConsoleOutput, call)) return;
  trace_.push_back(call);
  console_output_ += static_cast<char>(character);
}

void SimulatedDos::FlushAndReadKey() {
  const std::string call = "0Ch FlushAndReadKey";
  if (BeginCall(Service::kFlushAndReadKey, call)) return;
  trace_.push_back(call);
  type_ahead_.clear();
  if (pressed_keys_.empty()) throw std::logic_error("the run waits for a key that nobody presses");
  pressed_keys_.erase(0, 1);
}

void SimulatedDos::Terminate(uint8_t exit_code) {
  ++call_counts_[Service::kTerminate];
  trace_.push_back("4Ch Terminate " + Decimal(exit_code));
  throw SimulatedExit{exit_code};
}

bool SimulatedDos::GetBreakChecking() {
  const std::string call = "3300h GetBreakChecking";
  if (BeginCall(Service::kGetBreakChecking, call)) return false;
  Record(call, break_checking_ ? "on" : "off");
  return break_checking_;
}

void SimulatedDos::SetBreakChecking(bool on) {
  const std::string call = std::string("3301h SetBreakChecking ") + (on ? "on" : "off");
  if (BeginCall(Service::kSetBreakChecking, call)) return;
  trace_.push_back(call);
  break_checking_ = on;
}

void SimulatedDos::DiskReset() {
  const std::string call = "0Dh DiskReset";
  if (BeginCall(Service::kDiskReset, call)) return;
  trace_.push_back(call);
}

CriticalErrorVector SimulatedDos::GetCriticalErrorVector() {
  const std::string call = "3524h GetCriticalErrorVector";
  if (BeginCall(Service::kGetCriticalErrorVector, call)) return {};
  trace_.push_back(call);
  return critical_error_vector_;
}

void SimulatedDos::SetCriticalErrorVector(CriticalErrorVector vector) {
  const std::string call = "2524h SetCriticalErrorVector";
  if (BeginCall(Service::kSetCriticalErrorVector, call)) return;
  trace_.push_back(call);
  critical_error_vector_ = vector;
}

std::optional<std::string_view> SimulatedDos::EnvironmentValue(std::string_view name) {
  const std::string call = "Environment " + std::string(name);
  if (BeginCall(Service::kEnvironmentValue, call)) return std::nullopt;
  const auto found = environment_.find(std::string(name));
  if (found == environment_.end()) {
    Record(call, "absent");
    return std::nullopt;
  }
  Record(call, Quoted(found->second));
  return found->second;
}

bool SimulatedDos::CoprocessorPresent() {
  const std::string call = "CoprocessorPresent";
  if (BeginCall(Service::kCoprocessorPresent, call)) return false;
  Record(call, YesNo(coprocessor_present_));
  return coprocessor_present_;
}

bool SimulatedDos::CoprocessorPassesTest() {
  const std::string call = "CoprocessorPassesTest";
  if (BeginCall(Service::kCoprocessorPassesTest, call)) return false;
  Record(call, YesNo(coprocessor_passes_test_));
  return coprocessor_passes_test_;
}

uint8_t RunUntilTerminate(SimulatedDos& dos, const std::function<void()>& body) {
  try {
    body();
  } catch (const SimulatedExit& exit) {
    const std::vector<std::string>& trace = dos.trace();
    if (trace.empty() || !trace.back().starts_with("4Ch Terminate ")) {
      throw std::logic_error("a DOS call followed Terminate: " +
                             (trace.empty() ? std::string() : trace.back()));
    }
    return exit.exit_code;
  }
  throw std::logic_error("the run returned without calling Terminate");
}

}  // namespace veldrim::testing
