// The tool's text on a standard handle that is no console: the bytes as they are, but for the line
// ends, which are CR LF as everywhere on Windows.
#include "hosts/windows/handle_output.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace veldrim {
namespace {

// What a reader of the pipe gets after `texts` were written one after another.
std::string ReadBackAfterWriting(const std::vector<std::string>& texts) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  EXPECT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  HandleOutput output(write_end);
  for (const std::string& text : texts) EXPECT_EQ(output.Write(text), std::nullopt) << text;
  CloseHandle(write_end);
  std::string bytes(256, '\0');
  DWORD count = 0;
  EXPECT_TRUE(ReadFile(read_end, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr));
  CloseHandle(read_end);
  bytes.resize(count);
  return bytes;
}

TEST(HandleOutputTest, EndsEveryLineInCarriageReturnAndLineFeed) {
  struct Case {
    std::vector<std::string> texts;
    std::string bytes;
  };
  const Case cases[] = {
      {{"usage\n  -n  dry run\n"}, "usage\r\n  -n  dry run\r\n"},
      {{"\n\nafter two\n"}, "\r\n\r\nafter two\r\n"},
      {{"kept\r\n"}, "kept\r\n"},
      // A line end that one write begins and the next ends.
      {{"split\r", "\nend"}, "split\r\nend"},
      {{"one\n", "\ntwo"}, "one\r\n\r\ntwo"},
      {{"", "x\n", ""}, "x\r\n"},
      // Everything else goes out as it is.
      {{"d\xC3\xBCr\r\x1A"}, "d\xC3\xBCr\r\x1A"},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(ReadBackAfterWriting(test_case.texts), test_case.bytes) << test_case.texts[0];
  }
}

// Written to nobody, a text is a failure with Windows' reason.
TEST(HandleOutputTest, SaysWhyAPipeWithoutReaderTakesNothing) {
  for (const char* text : {"text", "\n", "line\n"}) {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    CloseHandle(read_end);
    HandleOutput output(write_end);
    const std::optional<std::string> failure = output.Write(text);
    CloseHandle(write_end);
    ASSERT_TRUE(failure.has_value()) << text;
    EXPECT_FALSE(failure->empty());
    EXPECT_FALSE(failure->ends_with(".")) << *failure;
  }
}

}  // namespace
}  // namespace veldrim
