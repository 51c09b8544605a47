#include "hosts/hosted/plain_records.h"

#include <cstdlib>
#include <string_view>

#include "hosts/hosted/plain_records_forms.h"
#include "hosts/hosted/plain_records_line.h"

namespace veldrim {
namespace {

#if defined(VELDRIM_PARSE_VECTOR_FORMS)
// What the forms' sources are compiled for (CMakeLists.txt), and that the system saves the wider
// registers, which these checks include.
bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}
bool HasAvx512() {
  __builtin_cpu_init();
  return HasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}
#endif

}  // namespace

bool ProcessorHas(ParseForm form) {
  switch (form) {
    case ParseForm::kPortable:
      return true;
#if defined(VELDRIM_PARSE_VECTOR_FORMS)
    case ParseForm::kAvx2:
      return HasAvx2();
    case ParseForm::kAvx512:
      return HasAvx512();
#else
    case ParseForm::kAvx2:
    case ParseForm::kAvx512:
      return false;
#endif
  }
  return false;
}

ParseForm ChosenParseForm() {
  ParseForm form = ParseForm::kAvx512;
  if (const char* const forced = std::getenv("VELDRIM_PARSE_FORM")) {
    const std::string_view name = forced;
    if (name == "portable") form = ParseForm::kPortable;
    if (name == "avx2") form = ParseForm::kAvx2;
  }
  // From the form asked for down to one the processor has.
  if (form == ParseForm::kAvx512 && !ProcessorHas(form)) form = ParseForm::kAvx2;
  if (form == ParseForm::kAvx2 && !ProcessorHas(form)) form = ParseForm::kPortable;
  return form;
}

PlainParse ParsePlainRecords(std::span<const uint8_t> bytes, uint32_t* offsets, ParseForm form) {
#if defined(VELDRIM_PARSE_VECTOR_FORMS)
  if (form == ParseForm::kAvx512 && ProcessorHas(form)) {
    return plain_forms::ParseWithAvx512(bytes.data(), bytes.size(), offsets);
  }
  if (form == ParseForm::kAvx2 && ProcessorHas(form)) {
    return plain_forms::ParseWithAvx2(bytes.data(), bytes.size(), offsets);
  }
#else
  static_cast<void>(form);
#endif
  return plain_line::ParseLines(bytes.data(), bytes.size(), 0, 0, offsets);
}

}  // namespace veldrim
