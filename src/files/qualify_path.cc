#include "files/qualify_path.h"

#include "runtime/error_numbers.h"
#include "runtime/error_rules.h"

namespace veldrim {
namespace {

constexpr uint8_t kLongestBaseName = 8;
constexpr uint8_t kLongestExtension = 3;

bool IsSeparator(char character) { return character == '\\' || character == '/'; }

bool IsRefused(uint8_t character) {
  switch (character) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return character < 0x20;
  }
}

char UpperCase(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                              : character;
}

// Appends the name's components to the path, resolving "." and ".." and fitting each component
// to 8.3 as it is written.
class PathBuilder {
 public:
  explicit PathBuilder(QualifiedPath& path) : path_(path) {}

  bool Append(char character) {
    if (path_.length >= QualifiedPath::kCapacity) return false;
    path_.text[path_.length++] = character;
    return true;
  }

  bool EndsWithSeparator() const {
    return path_.length > 0 && IsSeparator(path_.text[path_.length - 1]);
  }

  // The root separator is in place: ".." never removes what stands before it.
  void MarkRoot() { root_length_ = path_.length; }
  // The name's own components follow what the path holds now.
  void StartName() { component_start_ = path_.length; }

  // Takes one character of a component, or a separator.
  bool Add(char character) {
    if (IsSeparator(character)) return EndComponent(character);
    if (component_start_ == path_.length) return StartComponent(character);
    if (dots_only_) {
      // Only "." and ".." may begin with a dot.
      if (character != '.' || path_.length - component_start_ == 2) return false;
      return Append(character);
    }
    if (character == '.') {
      if (in_extension_) return false;
      in_extension_ = true;
      return Append(character);
    }
    if (in_extension_) {
      if (extension_length_ == kLongestExtension) return true;
      ++extension_length_;
      return Append(character);
    }
    if (base_length_ == kLongestBaseName) {
      in_extension_ = true;
      extension_length_ = 1;
      return Append('.') && Append(character);
    }
    ++base_length_;
    return Append(character);
  }

  // Ends the last component; `separator` 0 at the end of the name.
  bool EndComponent(char separator = 0) {
    const uint8_t component_length = static_cast<uint8_t>(path_.length - component_start_);
    bool kept = false;
    if (component_length == 0) {
      // Repeated separators make no empty component.
    } else if (dots_only_) {
      path_.length = component_start_;
      if (component_length == 2 && !RemoveLastComponent()) return false;
    } else {
      kept = true;
    }
    if (kept && separator != 0 && !Append(separator)) return false;
    component_start_ = path_.length;
    return true;
  }

 private:
  bool StartComponent(char character) {
    dots_only_ = character == '.';
    in_extension_ = false;
    base_length_ = dots_only_ ? 0 : 1;
    extension_length_ = 0;
    return Append(character);
  }

  // "..": the path ends with a separator after the component that it removes.
  bool RemoveLastComponent() {
    if (path_.length <= root_length_) return false;
    uint8_t length = static_cast<uint8_t>(path_.length - 1);
    while (length > root_length_ && !IsSeparator(path_.text[length - 1])) --length;
    path_.length = length;
    return true;
  }

  QualifiedPath& path_;
  uint8_t root_length_ = 0;
  uint8_t component_start_ = 0;
  bool dots_only_ = false;
  bool in_extension_ = false;
  uint8_t base_length_ = 0;
  uint8_t extension_length_ = 0;
};

}  // namespace

RunError QualifyPath(DosServices& dos, std::string_view name, QualifiedPath& path) {
  path = QualifiedPath{};
  PathBuilder builder(path);

  char drive_letter;
  if (name.size() >= 2 && name[1] == ':') {
    drive_letter = UpperCase(name[0]);
    name.remove_prefix(2);
  } else {
    drive_letter = static_cast<char>('A' + dos.CurrentDrive());
  }
  builder.Append(drive_letter);
  builder.Append(':');

  if (name.empty() || !IsSeparator(name.front())) {
    DirectoryName directory = {};
    const uint8_t drive_number = static_cast<uint8_t>(drive_letter - 'A' + 1);
    if (dos.CurrentDirectory(drive_number, directory).failed()) {
      // A rule that looks at nothing but the failure: no extended error is asked for.
      return ErrorOf(CallRuleFor(Call::kCurrentDirectory, false), std::nullopt);
    }
    builder.Append('\\');
    builder.MarkRoot();
    for (char character : std::string_view(directory, sizeof directory)) {
      if (character == '\0') break;
      if (!builder.Append(character)) return RunError::kBadFileName;
    }
    if (!builder.EndsWithSeparator() && !builder.Append('\\')) return RunError::kBadFileName;
  } else {
    builder.Append(name.front());
    builder.MarkRoot();
    name.remove_prefix(1);
  }
  builder.StartName();

  bool wildcard = false;
  for (char character : name) {
    if (IsRefused(static_cast<uint8_t>(character))) return RunError::kBadFileName;
    if (character == '*' || character == '?') wildcard = true;
    if (!builder.Add(UpperCase(character))) return RunError::kBadFileName;
  }
  if (!builder.EndComponent()) return RunError::kBadFileName;
  if (wildcard) return RunError::kBadFileName;
  path.text[path.length] = '\0';
  return RunError::kNone;
}

}  // namespace veldrim
