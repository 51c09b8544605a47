// Each form of the parse of plain records over a list such as the run's benchmarks write: random
// positions over a 256 MiB target, "position,0" and CR LF. Reports bytes and records per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "hosts/hosted/plain_records.h"

namespace veldrim {
namespace {

constexpr uint64_t kTargetSize = uint64_t{256} << 20;

const std::string& List(size_t records) {
  static std::string list;
  if (list.empty()) {
    std::mt19937_64 random(20240101);
    for (size_t record = 0; record < records; ++record) {
      list += std::to_string(1 + random() % kTargetSize);
      list += ",0\r\n";
    }
  }
  return list;
}

void BM_ParsePlainRecords(benchmark::State& state) {
  const auto form = static_cast<ParseForm>(state.range(0));
  if (!ProcessorHas(form)) {
    state.SkipWithError("this processor lacks the form");
    return;
  }
  const std::string& list = List(1000000);
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(list.data()), list.size());
  std::vector<uint32_t> offsets(bytes.size() / 4);
  size_t records = 0;
  for (auto _ : state) {
    const PlainParse parse = ParsePlainRecords(bytes, offsets.data(), form);
    benchmark::DoNotOptimize(offsets.data());
    records = parse.records;
  }
  if (records != 1000000) state.SkipWithError("the list was not parsed whole");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
}

BENCHMARK(BM_ParsePlainRecords)
    ->ArgName("form")
    ->Arg(static_cast<int>(ParseForm::kPortable))
    ->Arg(static_cast<int>(ParseForm::kAvx2))
    ->Arg(static_cast<int>(ParseForm::kAvx512));

}  // namespace
}  // namespace veldrim
