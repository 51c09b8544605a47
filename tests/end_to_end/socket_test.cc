// A socket in the directory is no file to read or write: like a directory, it is refused as "Path/
// File access error", and the diagnostic says what it is.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

// Binds a Unix-domain socket to `path`; the socket file stays after the socket is closed.
::testing::AssertionResult MakeSocket(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The comparison is >= because the terminating null needs a byte too: with the 108 bytes Linux
  // gives sun_path, a path of 107 characters fits and one of 108 is refused.
  if (path.size() >= sizeof address.sun_path) {
    return ::testing::AssertionFailure() << "socket path too long: " << path;
  }
  // The one extra byte copied is the terminating null.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int socket_descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_descriptor < 0) return ::testing::AssertionFailure() << strerror(errno);
  // bind alone creates the socket file; nothing has to listen on it for the name to exist.
  const int bound =
      bind(socket_descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Saved before close, which may set errno itself and hide why bind failed.
  const int bind_error = errno;
  close(socket_descriptor);
  if (bound != 0) return ::testing::AssertionFailure() << "bind: " << strerror(bind_error);
  return ::testing::AssertionSuccess();
}

struct SocketCase {
  const char* description;
  const char* socket_name;
  // Depends on which name is the socket: the list and the target are refused at different
  // addresses of the report.
  const char* location;
  bool dry_run;
};

void PrintTo(const SocketCase& test, std::ostream* stream) { *stream << test.description; }

class SocketTest : public ::testing::TestWithParam<SocketCase> {};

TEST_P(SocketTest, IsPathFileAccessErrorNamedASocket) {
  const SocketCase& test = GetParam();
  ScratchDirectory directory;
  // A std::string, so that the comparisons below compare characters and not pointers.
  const std::string socket_name = test.socket_name;
  // The name meant for the socket must stay free, since bind fails with EADDRINUSE on a path that
  // exists. For "doom.wad" only the list is written here, and the other way round.
  if (socket_name != "white.dat") directory.Write("white.dat", "1,0\r\n");
  if (socket_name != "doom.wad") directory.Write("doom.wad", "abc");
  ASSERT_TRUE(MakeSocket(directory.PathOf(socket_name)));
  RunOptions options;
  if (test.dry_run) options.arguments = {"--dry-run"};

  const RunResult result = RunVeldrim(directory.path(), options);
  EXPECT_TRUE(IsErrorReport(result.standard_output, "Path/File access error"));
  EXPECT_EQ(ReportLocation(result.standard_output), test.location);
  EXPECT_EQ(result.standard_error, "veldrim: " + socket_name + ": is a socket\n");
  EXPECT_EQ(result.exit_code, 75);
  // Only a target that is a regular file has contents to compare: a refused list must leave it
  // unmarked.
  if (socket_name != "doom.wad") {
    EXPECT_EQ(directory.Read("doom.wad"), "abc");
  }
}

// Each name is tried with and without a dry run, and the pair shares one location: a dry run has
// to refuse the socket at the same point.
INSTANTIATE_TEST_SUITE_P(
    BothNames, SocketTest,
    ::testing::Values(SocketCase{"Target", "doom.wad", "1B4F:004D", false},
                      SocketCase{"List", "white.dat", "1B4F:0034", false},
                      SocketCase{"TargetInADryRun", "doom.wad", "1B4F:004D", true},
                      SocketCase{"ListInADryRun", "white.dat", "1B4F:0034", true}),
    [](const ::testing::TestParamInfo<SocketCase>& info) { return info.param.description; });

}  // namespace
}  // namespace veldrim::end_to_end
