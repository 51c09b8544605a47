// The tool's text on a standard handle that is no console: the bytes as they are.
#include "hosts/windows/handle_output.h"

#include <windows.h>

#include <optional>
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
  EXPECT_EQ(output.Write(text), std::nullopt);
  EXPECT_EQ(output.Write(""), std::nullopt);
  CloseHandle(write_end);
  std::string bytes(64, '\0');
  DWORD count = 0;
  ASSERT_TRUE(ReadFile(read_end, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr));
  CloseHandle(read_end);
  bytes.resize(count);
  EXPECT_EQ(bytes, text);
}

// Written to nobody, a text is a failure with Windows' reason.
TEST(HandleOutputTest, SaysWhyAPipeWithoutReaderTakesNothing) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  CloseHandle(read_end);
  HandleOutput output(write_end);
  const std::optional<std::string> failure = output.Write("text");
  CloseHandle(write_end);
  ASSERT_TRUE(failure.has_value());
  EXPECT_FALSE(failure->empty());
  EXPECT_FALSE(failure->ends_with(".")) << *failure;
}

}  // namespace
}  // namespace veldrim
