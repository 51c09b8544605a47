#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veldrim {

// The width that the tool's texts keep to, as an 80-column terminal shows them.
inline constexpr size_t kLineWidth = 80;

// `text`, one paragraph of words between single spaces, cut into lines of at most kLineWidth
// columns: after a comma or a semicolon where it can be, else between any two words. A word longer
// than a line stands on a line of its own. The lines after the first begin with `indent`; each
// line ends with a line end.
std::string WrapText(std::string_view text, std::string_view indent = "  ");

}  // namespace veldrim
