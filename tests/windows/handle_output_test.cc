// The tool's text on a standard handle that is no console: the bytes as they are.
#include "hosts/windows/handle_output.h"

#include <windows.h>

#include <string>

#include "gtest/gtest.h"

namespace veldrim {
namespace {

TEST(HandleOutputTest, WritesThePipeTheBytesUnchanged) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  const std::string text = "line\nd\xC3\xBCr\r\n\x1A";
  HandleOutput output(write_end);
  output.Write(text);
  output.Write("");
  CloseHandle(write_end);
  std::string bytes(64, '\0');
  DWORD count = 0;
  ASSERT_TRUE(ReadFile(read_end, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr));
  CloseHandle(read_end);
  bytes.resize(count);
  EXPECT_EQ(bytes, text);
}

}  // namespace
}  // namespace veldrim
