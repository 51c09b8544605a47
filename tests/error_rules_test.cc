#include "runtime/error_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/expected_error_outcomes.h"

namespace veldrim::testing {
namespace {

constexpr uint8_t kDosMajors[] = {2, 3, 5};
constexpr CriticalDevice kDevices[] = {CriticalDevice::kDisk, CriticalDevice::kCharacter};
// Every DOS error and extended error that the rules name lies below this, with room around them.
constexpr uint16_t kCodesUpTo = 0x60;

// What the module makes of a rule when DOS would answer `extended_error` to 59h.
expected::Outcome ModuleOutcome(Rule rule, uint8_t dos_major, uint16_t extended_error) {
  if (rule.kind == Rule::kCreate) return {std::nullopt};
  const bool asks = HasExtendedError({dos_major, 0}) && LooksAtExtendedError(rule);
  return {CodeOf(ErrorOf(
              rule, asks ? ExtendedError(static_cast<DosError>(extended_error)) : std::nullopt)),
          asks};
}

std::string Describe(const expected::Outcome& outcome) {
  const std::string error = outcome.error ? std::to_string(*outcome.error) : "the create";
  return error + (outcome.asks_extended_error ? ", asking 59h" : ", without 59h");
}

// Compares the outcomes; a failure names the inputs: the call, what else it depends on, the DOS
// version and the extended error that DOS would give.
void ExpectSame(const expected::Outcome& module, const expected::Outcome& rules, const char* call,
                const std::string& inputs, uint8_t dos_major, uint16_t extended) {
  if (module.error == rules.error && module.asks_extended_error == rules.asks_extended_error) {
    return;
  }
  EXPECT_EQ(Describe(module), Describe(rules))
      << call << inputs << ", DOS " << int{dos_major} << ", extended error " << extended;
}

// One thing as the expected rules name it and as the module does.
template <typename Expected, typename Module>
struct Named {
  Expected expected;
  Module module;
  const char* name;
};

// The module's column of each mode, as OpenFile chooses it.
constexpr Named<expected::FileMode, OpenKind> kModes[] = {
    {expected::FileMode::kSequentialInput, OpenKind::kSequentialInput, "sequential input"},
    {expected::FileMode::kSequentialOutput, OpenKind::kSequentialOutput, "sequential output"},
    {expected::FileMode::kRandom, OpenKind::kOtherModes, "random"},
    {expected::FileMode::kAppend, OpenKind::kOtherModes, "append"},
    {expected::FileMode::kBinary, OpenKind::kOtherModes, "binary"},
};

constexpr Named<expected::OpenStep, OpenCall> kOpenSteps[] = {
    {expected::OpenStep::kOpen, OpenCall::kOpen, "open"},
    {expected::OpenStep::kCreate, OpenCall::kCreate, "create"},
    {expected::OpenStep::kCloseCreated, OpenCall::kCloseCreated, "close of the created handle"},
    {expected::OpenStep::kOpenAgain, OpenCall::kOpenAgain, "open again"},
};

constexpr Named<expected::Failure, Call> kFailures[] = {
    {expected::Failure::kRead, Call::kRead, "read"},
    {expected::Failure::kWrite, Call::kWrite, "write"},
    {expected::Failure::kClose, Call::kClose, "close"},
    {expected::Failure::kShortWrite, Call::kShortWrite, "short write"},
    {expected::Failure::kMoveFilePointer, Call::kMoveFilePointer, "move file pointer"},
    {expected::Failure::kRawMode, Call::kRawMode, "raw mode"},
    {expected::Failure::kCurrentDirectory, Call::kCurrentDirectory, "current directory"},
    // A refused device information raises nothing, so the module has no rule for it.
};

TEST(ErrorRulesTest, OpenFailuresFollowTheRulesForEveryErrorModeAndVersion) {
  for (const auto& step : kOpenSteps) {
    for (const auto& mode : kModes) {
      // Such a file is never created: only its open has rules.
      if (mode.module == OpenKind::kSequentialInput && step.module != OpenCall::kOpen) continue;
      for (uint8_t dos_major : kDosMajors) {
        for (uint16_t dos_error = 1; dos_error < kCodesUpTo; ++dos_error) {
          const Rule rule = OpenRuleFor(step.module, mode.module, static_cast<DosError>(dos_error));
          const std::string inputs =
              std::string(", ") + mode.name + ", DOS error " + std::to_string(dos_error);
          for (uint16_t extended = 0; extended < kCodesUpTo; ++extended) {
            ExpectSame(
                ModuleOutcome(rule, dos_major, extended),
                expected::OpenFailure(step.expected, mode.expected, dos_major, dos_error, extended),
                step.name, inputs, dos_major, extended);
          }
        }
      }
    }
  }
}

TEST(ErrorRulesTest, OtherFailuresFollowTheRulesOnEveryDeviceAndVersion) {
  for (const auto& failure : kFailures) {
    for (const bool character_device : {false, true}) {
      const Rule rule = CallRuleFor(failure.module, character_device);
      const char* const inputs = character_device ? " on a character device" : " on a disk file";
      for (uint8_t dos_major : kDosMajors) {
        for (uint16_t extended = 0; extended < kCodesUpTo; ++extended) {
          ExpectSame(ModuleOutcome(rule, dos_major, extended),
                     expected::CallFailure(failure.expected, character_device, dos_major, extended),
                     failure.name, inputs, dos_major, extended);
        }
      }
    }
  }
}

TEST(ErrorRulesTest, CriticalErrorsFollowTheRulesForEveryCodeDeviceAndVersion) {
  for (uint8_t code = 0; code <= kHighestCriticalCode; ++code) {
    for (const CriticalDevice device : kDevices) {
      const std::string inputs = " " + std::to_string(code) +
                                 (device == CriticalDevice::kDisk ? " on a disk" : " on a device");
      for (uint8_t dos_major : kDosMajors) {
        // The handler asks for the extended error wherever DOS has one.
        const bool asks = HasExtendedError({dos_major, 0});
        for (uint16_t extended = 0; extended < kCodesUpTo; ++extended) {
          const ExtendedError named =
              asks ? ExtendedError(static_cast<DosError>(extended)) : std::nullopt;
          const expected::Outcome module = {CodeOf(CriticalErrorNumber(code, device, named)), asks};
          ExpectSame(module, expected::CriticalError(code, device, dos_major, extended),
                     "critical error", inputs, dos_major, extended);
        }
      }
    }
  }
}

}  // namespace
}  // namespace veldrim::testing
