#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/simulated/fault_staging_dos.h"
#include "hosts/simulated/simulated_dos.h"

namespace veldrim::testing {

inline std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Platform calls that a test makes itself, through the fault-staging platform over the simulated
// DOS, so that each call can also be checked in the trace.
class PlatformCallsTest : public ::testing::Test {
 protected:
  uint16_t Open(std::string_view path, uint8_t access) {
    const DosResult<uint16_t> result = services.OpenHandle(path, access);
    EXPECT_FALSE(result.failed()) << path;
    return result.value;
  }

  std::string Read(uint16_t handle, size_t count = 512) {
    std::vector<uint8_t> buffer(count);
    const DosResult<uint16_t> result = services.ReadHandle(handle, buffer);
    EXPECT_FALSE(result.failed());
    return std::string(buffer.begin(), buffer.begin() + result.value);
  }

  uint16_t WriteAt(uint16_t handle, uint32_t offset, std::string_view bytes) {
    EXPECT_FALSE(services.MoveFilePointer(handle, offset).failed());
    const DosResult<uint16_t> result = services.WriteHandle(handle, Bytes(bytes));
    EXPECT_FALSE(result.failed());
    return result.value;
  }

  SimulatedDos dos;
  FaultStagingDos platform{dos};
  DosServices& services = platform;
};

}  // namespace veldrim::testing
