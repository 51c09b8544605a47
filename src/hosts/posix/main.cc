#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/command_line/memory_shortage.h"
#include "hosts/command_line/tool_main.h"
#include "hosts/posix/posix_dos.h"
#include "hosts/posix/posix_files.h"
#include "hosts/posix/standard_descriptors.h"

namespace {

class DescriptorOutput final : public veldrim::TextOutput {
 public:
  explicit DescriptorOutput(int descriptor) : descriptor_(descriptor) {}

  // Allocates nothing unless the text cannot be written. A descriptor inherited in non-blocking
  // mode is waited for, as the console output of a run is.
  std::optional<std::string> Write(std::string_view text) override {
    while (!text.empty()) {
      const ssize_t written = write(descriptor_, text.data(), text.size());
      if (written > 0) {
        text.remove_prefix(static_cast<size_t>(written));
      } else if (written == 0) {
        return "the output took nothing";
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready{descriptor_, POLLOUT, 0};
        static_cast<void>(poll(&ready, 1, -1));
      } else if (errno != EINTR) {
        return std::string(std::strerror(errno));
      }
    }
    return std::nullopt;
  }

 private:
  int descriptor_;
};

}  // namespace

int main(int argc, char** argv) {
  // Without its standard handles the run could write its report into one of its own files.
  if (!veldrim::OpenStandardDescriptors()) return 1;
  // A closed pipe or a file size limit must reach the run as a failed write, not end the process.
  // Setting a valid signal's disposition cannot fail.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
  static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
  DescriptorOutput output(STDOUT_FILENO);
  DescriptorOutput error(STDERR_FILENO);
  // Before the first allocation.
  veldrim::MemoryShortage shortage(error);
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  veldrim::PosixDos platform;
  // The platform keeps its own account of what it did.
  veldrim::HostAccount& account = platform;
  veldrim::PosixFiles files(platform);
  // A long run shows how far it has come where standard error is a terminal.
  veldrim::ProgressTerminal terminal{
      [&platform](veldrim::PassProgress* progress) { platform.SetPassProgress(progress); }};
  return veldrim::RunTool(
      arguments, false, platform, account, files, output, error, shortage,
      [&platform](std::optional<unsigned> jobs) { platform.SetPassThreads(jobs); },
      isatty(STDERR_FILENO) == 1 ? &terminal : nullptr);
}
