#pragma once

#include <cstdint>

namespace veldrim {

// The double nearest to a decimal number, as its IEEE 754 binary64 bit pattern, and whether the
// number is too large for one. The pattern is computed with integers alone, so no floating-point
// unit is needed and every platform gives the same bits.
struct ExactDecimal {
  uint64_t bits = 0;      // +0 by default; +infinity when `overflow` is set
  bool overflow = false;  // the number is 2^1024 - 2^970 or more: it rounds to infinity
};

// Rounds significand × 10^power_of_ten to the nearest double, ties to even, in one single
// rounding of the exact value: the product, or the quotient for a negative power, is formed with
// big integers, so no intermediate result is ever rounded. The overflow decision is taken from
// that exact value too.
//
// Results below the smallest normal double (2^-1022) round correctly to the nearest subnormal
// double, as IEEE 754 gradual underflow does; below half the smallest subnormal (2^-1075, which
// itself is a tie and goes to the even 0) the result is +0.
//
// Every power is accepted. Powers from -350 to 320 are computed exactly; beyond them the result
// is the same for every significand below 2^64 (+0 below, overflow above for any significand but
// 0), so it is given without computing. Pure computation on a few hundred bytes of stack.
ExactDecimal DecimalToDouble(uint64_t significand, int power_of_ten);

}  // namespace veldrim
