/*
 * Checks the drive, then the components, and converts the spelling and the encoding last, so a
 * refused path is never converted.
 */
#include "hosts/windows/relative_path.h"

#include "hosts/windows/text_encoding.h"

namespace veldrim {
namespace {

bool IsSeparator(char character) { return character == '\\' || character == '/'; }

// The components between separators are real names: none empty, none "." or "..".
bool NamesFilesOnly(std::string_view relative) {
  size_t start = 0;
  // The bound is inclusive so that an empty last component is seen: "GAMES\" comes round again
  // with start at 6, its size, and is refused, as is the empty rest of "C:\".
  while (start <= relative.size()) {
    size_t end = start;
    while (end < relative.size() && !IsSeparator(relative[end])) ++end;
    const std::string_view component = relative.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::optional<std::wstring> RelativePath(std::string_view dos_path) {
  // The size is tested first, which keeps the three indexes in range.
  if (dos_path.size() < 3 || (dos_path[0] != 'C' && dos_path[0] != 'c') || dos_path[1] != ':' ||
      !IsSeparator(dos_path[2])) {
    return std::nullopt;
  }
  std::string relative(dos_path.substr(3));
  if (!NamesFilesOnly(relative)) return std::nullopt;
  // Bytes above 7Fh pass unchanged to the OEM conversion below.
  for (char& character : relative) {
    if (character == '/') {
      character = '\\';
    } else if (character >= 'A' && character <= 'Z') {
      character = static_cast<char>(character - 'A' + 'a');
    }
  }
  return WideText(relative, CodePage::kOem);
}

}  // namespace veldrim
