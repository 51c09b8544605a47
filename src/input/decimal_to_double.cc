#include "input/decimal_to_double.h"

#include <array>
#include <bit>
#include <cstdint>

namespace veldrim {
namespace {

// Outside these powers every significand below 2^64 gives +0 (the value stays below 10^-331) or
// overflow (the value is at least 10^321).
constexpr int kLowestExactPower = -350;
constexpr int kHighestExactPower = 320;

// The largest number formed is 5^350 shifted left by 63 bits: 876 bits.
constexpr int kLimbCount = 32;
constexpr int kLimbBits = 32;

constexpr uint64_t kInfinityBits = 0x7FF0000000000000;

constexpr ExactDecimal kRoundsToInfinity = {kInfinityBits, true};

// An unsigned integer of up to kLimbCount 32-bit limbs, least significant limb first.
class BigInteger {
 public:
  explicit BigInteger(uint64_t value) {
    limbs_[0] = static_cast<uint32_t>(value);
    limbs_[1] = static_cast<uint32_t>(value >> kLimbBits);
    size_ = 2;
    Trim();
  }

  bool IsZero() const { return size_ == 0; }

  int BitLength() const {
    return size_ == 0
               ? 0
               : (size_ - 1) * kLimbBits + static_cast<int>(std::bit_width(limbs_[size_ - 1]));
  }

  bool IsLessThan(const BigInteger& other) const {
    if (size_ != other.size_) return size_ < other.size_;
    for (int index = size_ - 1; index >= 0; --index) {
      if (limbs_[index] != other.limbs_[index]) return limbs_[index] < other.limbs_[index];
    }
    return false;
  }

  void Multiply(uint32_t factor) {
    uint64_t carry = 0;
    for (int index = 0; index < size_; ++index) {
      const uint64_t product = uint64_t{limbs_[index]} * factor + carry;
      limbs_[index] = static_cast<uint32_t>(product);
      carry = product >> kLimbBits;
    }
    if (carry != 0) limbs_[size_++] = static_cast<uint32_t>(carry);
  }

  void MultiplyByPowerOfFive(int exponent) {
    constexpr uint32_t kFiveToThe13 = 1220703125;  // the largest power of five in 32 bits
    for (; exponent >= 13; exponent -= 13) Multiply(kFiveToThe13);
    uint32_t rest = 1;
    for (; exponent > 0; --exponent) rest *= 5;
    Multiply(rest);
  }

  void ShiftLeft(int bits) {
    if (size_ == 0) return;
    const int limb_shift = bits / kLimbBits;
    const int bit_shift = bits % kLimbBits;
    const int new_size = size_ + limb_shift + (bit_shift != 0 ? 1 : 0);
    // From the top down, so that every limb is read before it is overwritten.
    for (int index = new_size - 1; index >= limb_shift; --index) {
      const int source = index - limb_shift;
      const uint32_t high = Limb(source);
      const uint32_t low = Limb(source - 1);
      limbs_[index] =
          bit_shift == 0 ? high : (high << bit_shift) | (low >> (kLimbBits - bit_shift));
    }
    for (int index = 0; index < limb_shift; ++index) limbs_[index] = 0;
    size_ = new_size;
    Trim();
  }

  void ShiftRightOne() {
    for (int index = 0; index < size_; ++index) {
      limbs_[index] = (limbs_[index] >> 1) | (Limb(index + 1) << (kLimbBits - 1));
    }
    Trim();
  }

  // Requires other <= *this.
  void Subtract(const BigInteger& other) {
    uint64_t borrow = 0;
    for (int index = 0; index < size_; ++index) {
      const uint64_t subtrahend = uint64_t{other.Limb(index)} + borrow;
      borrow = limbs_[index] < subtrahend ? 1 : 0;
      limbs_[index] = static_cast<uint32_t>(limbs_[index] - subtrahend);
    }
    Trim();
  }

  // The 64 bits from bit `lowest` upwards.
  uint64_t BitsFrom(int lowest) const {
    const int index = lowest / kLimbBits;
    const int shift = lowest % kLimbBits;
    const uint64_t low = Limb(index) | (uint64_t{Limb(index + 1)} << kLimbBits);
    const uint64_t high = Limb(index + 2);
    return shift == 0 ? low : (low >> shift) | (high << (2 * kLimbBits - shift));
  }

  bool AnyBitBelow(int bit) const {
    const int index = bit / kLimbBits;
    for (int below = 0; below < index; ++below) {
      if (limbs_[below] != 0) return true;
    }
    const uint32_t mask = (uint32_t{1} << (bit % kLimbBits)) - 1;
    return (Limb(index) & mask) != 0;
  }

 private:
  uint32_t Limb(int index) const { return index >= 0 && index < size_ ? limbs_[index] : 0; }

  void Trim() {
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
  }

  std::array<uint32_t, kLimbCount> limbs_{};
  int size_ = 0;  // limbs in use; the highest of them is not 0
};

// The double nearest to (leading + fraction) × 2^exponent, ties to even, where leading is not 0
// and the fraction, in [0, 1), is not 0 exactly when `inexact` is set.
ExactDecimal RoundToDouble(uint64_t leading, bool inexact, int exponent) {
  // Shifting in zeros at the bottom is safe: the rounding looks only at the kept bits, the bit
  // below them and whether anything lower is set, and it always drops at least 11 bits.
  const int leading_zeros = std::countl_zero(leading);
  leading <<= leading_zeros;
  exponent -= leading_zeros;

  // The value lies in [2^top_exponent, 2^(top_exponent + 1)).
  const int top_exponent = exponent + 63;
  const bool subnormal = top_exponent < -1022;
  const int kept_bits = subnormal ? top_exponent + 1075 : 53;
  if (kept_bits <= 0) {
    // Below the smallest subnormal 2^-1074; only a value above the halfway point 2^-1075 reaches
    // it (2^-1075 itself is a tie and goes to the even 0).
    const bool above_half = kept_bits == 0 && (leading != uint64_t{1} << 63 || inexact);
    return {uint64_t{above_half ? 1u : 0u}, false};
  }

  const int dropped_bits = 64 - kept_bits;
  uint64_t mantissa = leading >> dropped_bits;
  const uint64_t remainder = leading & ((uint64_t{1} << dropped_bits) - 1);
  const uint64_t half = uint64_t{1} << (dropped_bits - 1);
  if (remainder > half || (remainder == half && (inexact || (mantissa & 1) != 0))) ++mantissa;

  // A subnormal's encoding is its mantissa; a carry out of it gives exactly the encoding of the
  // smallest normal double.
  if (subnormal) return {mantissa, false};

  uint64_t biased_exponent = static_cast<uint64_t>(int64_t{top_exponent} + 1023);
  if (mantissa == uint64_t{1} << 53) {
    mantissa >>= 1;
    ++biased_exponent;
  }
  // Every value from 2^1024 - 2^970 upwards ends here, whether its own exponent is too large or
  // the rounding carried it up to 2^1024.
  if (biased_exponent > 2046) return kRoundsToInfinity;
  const uint64_t fraction = mantissa & ((uint64_t{1} << 52) - 1);
  return {(biased_exponent << 52) | fraction, false};
}

}  // namespace

ExactDecimal DecimalToDouble(uint64_t significand, int power_of_ten) {
  if (significand == 0 || power_of_ten < kLowestExactPower) return {};
  if (power_of_ten > kHighestExactPower) return kRoundsToInfinity;

  // significand × 10^p is significand × 5^p × 2^p: the power of two goes into the binary
  // exponent, so the big integers hold only powers of five.
  if (power_of_ten >= 0) {
    BigInteger product(significand);
    product.MultiplyByPowerOfFive(power_of_ten);
    const int lowest = product.BitLength() > 64 ? product.BitLength() - 64 : 0;
    return RoundToDouble(product.BitsFrom(lowest), product.AnyBitBelow(lowest),
                         power_of_ten + lowest);
  }

  const int divisor_power = -power_of_ten;
  BigInteger divisor(1);
  divisor.MultiplyByPowerOfFive(divisor_power);
  // Scaling the dividend by 2^scale makes the quotient 2^62 or more and below 2^64: 63 or 64
  // bits, more than the 54 that the rounding needs; the remainder tells whether it is exact.
  const int scale = divisor.BitLength() - static_cast<int>(std::bit_width(significand)) + 63;
  BigInteger remainder(significand);
  remainder.ShiftLeft(scale);
  BigInteger subtrahend = divisor;
  subtrahend.ShiftLeft(63);
  uint64_t quotient = 0;
  for (int bit = 63; bit >= 0; --bit) {
    if (!remainder.IsLessThan(subtrahend)) {
      remainder.Subtract(subtrahend);
      quotient |= uint64_t{1} << bit;
    }
    subtrahend.ShiftRightOne();
  }
  return RoundToDouble(quotient, !remainder.IsZero(), -scale - divisor_power);
}

}  // namespace veldrim
