#include "hosts/command_line/other_target.h"

#include <string_view>
#include <vector>

#include "hosts/hosted/named_files.h"

namespace veldrim {
namespace {

// The name as it is typed in a command: quoted where a shell or cmd would split or read it.
std::string Typed(const std::string& name) {
  for (const char letter : name) {
    const bool plain = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z') ||
                       (letter >= '0' && letter <= '9') ||
                       std::string_view("._-/+").find(letter) != std::string_view::npos;
    if (!plain) return '"' + name + '"';
  }
  return name;
}

}  // namespace

std::string OtherTargetText(const HostFiles& files) {
  const std::vector<std::string> others = files.OthersOfItsKind(kTargetDosPath);
  if (others.empty()) return "";
  std::string names;
  for (size_t index = 0; index < others.size(); ++index) {
    if (index > 0) names += index + 1 == others.size() ? " and " : ", ";
    names += others[index];
  }
  return names + (others.size() == 1 ? " is" : " are") + " here too; veldrim --target " +
         Typed(others.front()) + (others.size() == 1 ? " marks it" : " marks the first");
}

}  // namespace veldrim
