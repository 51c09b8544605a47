// ConvertNumericField on the kinds of field a position list may hold, for both numeric targets.
// Each result reports the field bytes converted per second and the fields per second.

#include <benchmark/benchmark.h>

#include <string_view>

#include "input/convert_numeric_field.h"

namespace veldrim {
namespace {

void Convert(benchmark::State& state, std::string_view field_text, NumericTarget target) {
  for (auto _ : state) {
    std::string_view text = field_text;
    // Hidden from the optimiser, so that no iteration can reuse another's result.
    benchmark::DoNotOptimize(text);
    ConversionResult result = ConvertNumericField(text, target);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(field_text.size()));
  state.counters["fields_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

constexpr NumericTarget kLong = NumericTarget::kLong;
constexpr NumericTarget kInteger = NumericTarget::kInteger;

// The fields of a typical list: a position of a few million and a second value of 0.
BENCHMARK_CAPTURE(Convert, position_8_digits, "12345678", kLong);
BENCHMARK_CAPTURE(Convert, position_1_digit, "7", kLong);
BENCHMARK_CAPTURE(Convert, second_value_zero, "0", kInteger);
BENCHMARK_CAPTURE(Convert, second_value_negative, "-32768", kInteger);
BENCHMARK_CAPTURE(Convert, empty_field, "", kLong);

// Long digit strings: the largest position, beyond 32 bits (overflow), and beyond 18 significant
// digits, where only the magnitude still counts (overflow as well).
BENCHMARK_CAPTURE(Convert, position_largest, "2147483647", kLong);
BENCHMARK_CAPTURE(Convert, digits_11_overflow, "21474836470", kLong);
BENCHMARK_CAPTURE(Convert, digits_40_overflow, "1234567890123456789012345678901234567890", kLong);
BENCHMARK_CAPTURE(Convert, digits_40_with_exponent, "1234567890123456789012345678901234567890E-35",
                  kLong);

// Hexadecimal and octal.
BENCHMARK_CAPTURE(Convert, hexadecimal_16_bit, "&H7FFF", kInteger);
BENCHMARK_CAPTURE(Convert, hexadecimal_pattern, "&HFFFF", kInteger);
BENCHMARK_CAPTURE(Convert, hexadecimal_32_bit, "&H7FFFFFFF", kLong);
BENCHMARK_CAPTURE(Convert, octal, "&O17777", kLong);

// Decimals and exponents: both readings, and the exact rounding of the real one.
BENCHMARK_CAPTURE(Convert, decimal_tie, "2.5", kLong);
BENCHMARK_CAPTURE(Convert, decimal_near_tie, "2.50000000000000001", kLong);
BENCHMARK_CAPTURE(Convert, exponent_positive, "1.25E3", kLong);
BENCHMARK_CAPTURE(Convert, exponent_negative, "123456789D-2", kLong);
BENCHMARK_CAPTURE(Convert, exponent_tiny, "1E-300", kInteger);
BENCHMARK_CAPTURE(Convert, exponent_overflow, "6.02E23", kLong);
BENCHMARK_CAPTURE(Convert, type_suffix, "1234&", kLong);

}  // namespace
}  // namespace veldrim
