// The position list reader on its own: a whole list read record by record, exactly as the patch
// run reads it (end-of-file test, begin, position, second value, end), with no write at all.
//
// Through the host platform the list is a real file (in the page cache after the first pass), so
// the figure includes the one host read per 512 bytes. Through the in-memory platform the reads
// are copies; the fault-staging platform over it, which counts the reads, also records a trace
// entry per call, which costs next to nothing at one call per 512 bytes.
//
// The whole run over the in-memory platform, writes included, shows the cost of a record in the
// whole core (reader, writer, file lookups, the platform's calls), with the in-memory platform's
// own work on top.
//
// Each result reports the list bytes read per second and the records per second. The reading and
// the run are functions of their own, so that callgrind can count their instructions alone: run
// ReadThroughSimulatedDos under valgrind --tool=callgrind --toggle-collect='*ReadWholeList*' and
// divide by the calls and the records; RunThroughSimulatedDos with '*RunWholeProgram*' counts the
// whole run.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "driver/program.h"
#include "driver/run_program.h"
#include "hosts/posix/posix_dos.h"
#include "hosts/simulated/fault_staging_dos.h"
#include "hosts/simulated/simulated_dos.h"
#include "runtime/run_startup.h"

namespace veldrim {
namespace {

constexpr int16_t kPositionList = 2;
constexpr ModeWord kSequentialInputMode{0x0001};
constexpr uint64_t kTargetSize = 16 * 1024 * 1024;
constexpr uint64_t kSeed = 20240101;

enum class Order { kRandom, kSequential };

// The same lines as generate_list writes: "position,0" and CR LF.
std::string MakeList(int64_t records, Order order) {
  std::mt19937_64 generator(kSeed);
  std::string list;
  list.reserve(static_cast<size_t>(records) * 12);
  for (int64_t record = 0; record < records; ++record) {
    const uint64_t offset =
        order == Order::kRandom
            ? static_cast<uint64_t>((static_cast<unsigned __int128>(generator()) * kTargetSize) >>
                                    64)
            : static_cast<uint64_t>(record) % kTargetSize;
    list += std::to_string(offset + 1);
    list += ",0\r\n";
  }
  return list;
}

// Reads every record of the list opened as file number 2; returns how many there were.
[[gnu::noinline]] int64_t ReadWholeList(Program& program) {
  PositionListReader& reader = program.reader;
  int64_t records = 0;
  int32_t position = 0;
  int16_t second_value = 0;
  while (reader.AtEndOfFile(kPositionList) == 0) {
    reader.BeginItemInput(kPositionList);
    reader.ReadLongItem(position);
    reader.ReadIntegerItem(second_value);
    reader.EndItemInput();
    benchmark::DoNotOptimize(position);
    benchmark::DoNotOptimize(second_value);
    ++records;
  }
  return records;
}

// Every benchmark reads a list of 100,000 records.
void HundredThousandRecords(benchmark::internal::Benchmark* family) {
  family->Arg(100'000)->Unit(benchmark::kMillisecond);
}

void ReportRates(benchmark::State& state, size_t list_bytes, int64_t records) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(list_bytes));
  state.counters["records_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * records), benchmark::Counter::kIsRate);
  state.counters["list_megabytes"] = static_cast<double>(list_bytes) / 1e6;
}

// A scratch directory holding "white.dat", made the working directory while it lives, since the
// host platform finds the run's files there.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& list) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "veldrim-reader-benchmark-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    char* previous = getcwd(nullptr, 0);
    if (previous == nullptr) return;
    previous_ = previous;
    free(previous);
    const std::string file = path_ + "/white.dat";
    std::FILE* stream = std::fopen(file.c_str(), "wb");
    if (stream == nullptr) return;
    const bool written = std::fwrite(list.data(), 1, list.size(), stream) == list.size();
    if (std::fclose(stream) != 0 || !written) return;
    ready_ = chdir(path_.c_str()) == 0;
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
    if (ready_ && chdir(previous_.c_str()) != 0) std::perror("chdir");
    if (path_.empty()) return;
    unlink((path_ + "/white.dat").c_str());
    rmdir(path_.c_str());
  }

  bool ready() const { return ready_; }

 private:
  std::string path_;
  std::string previous_;
  bool ready_ = false;
};

void ReadThroughHost(benchmark::State& state, Order order) {
  const std::string list = MakeList(state.range(0), order);
  ScratchDirectory directory(list);
  if (!directory.ready()) {
    state.SkipWithError("cannot set up the scratch directory");
    return;
  }
  int64_t records = 0;
  for (auto _ : state) {
    // A host error ends the process with its report, as it ends the run.
    PosixDos host;
    Program program(host);
    RunStartup(program.run_time);
    program.files.OpenFile("white.dat", kPositionList, kNoRecordLength, kSequentialInputMode);
    records = ReadWholeList(program);
    program.files.CloseFiles({});
  }
  ReportRates(state, list.size(), records);
}

BENCHMARK_CAPTURE(ReadThroughHost, random, Order::kRandom)->Apply(HundredThousandRecords);
BENCHMARK_CAPTURE(ReadThroughHost, sequential, Order::kSequential)->Apply(HundredThousandRecords);

void ReadThroughSimulatedDos(benchmark::State& state, Order order) {
  const std::string list = MakeList(state.range(0), order);
  int64_t records = 0;
  int reads = 0;
  for (auto _ : state) {
    // Setting up the platform copies the list: not part of the reading.
    state.PauseTiming();
    auto dos = std::make_unique<testing::SimulatedDos>();
    dos->SetStandardOutput(testing::HandleKind::kFile);
    dos->AddFile("C:\\WHITE.DAT", list);
    auto platform = std::make_unique<testing::FaultStagingDos>(*dos);
    auto program = std::make_unique<Program>(*platform);
    state.ResumeTiming();
    try {
      RunStartup(program->run_time);
      program->files.OpenFile("white.dat", kPositionList, kNoRecordLength, kSequentialInputMode);
      records = ReadWholeList(*program);
      program->files.CloseFiles({});
    } catch (const testing::SimulatedExit& exit) {
      state.SkipWithError(
          ("the run ended with exit code " + std::to_string(exit.exit_code)).c_str());
      break;
    }
    reads = platform->CallCount(testing::Service::kReadHandle);
    state.PauseTiming();
    program.reset();
    platform.reset();
    dos.reset();
    state.ResumeTiming();
  }
  ReportRates(state, list.size(), records);
  state.counters["platform_reads"] = reads;
}

BENCHMARK_CAPTURE(ReadThroughSimulatedDos, random, Order::kRandom)->Apply(HundredThousandRecords);
BENCHMARK_CAPTURE(ReadThroughSimulatedDos, sequential, Order::kSequential)
    ->Apply(HundredThousandRecords);

// The whole program on the in-memory platform; its exit code.
[[gnu::noinline]] int RunWholeProgram(testing::SimulatedDos& dos) {
  try {
    RunProgram(dos);
  } catch (const testing::SimulatedExit& exit) {
    return exit.exit_code;
  }
}

// Every record marked in a target of kTargetSize bytes that exists, so that no mark grows it.
void RunThroughSimulatedDos(benchmark::State& state, Order order) {
  const int64_t records = state.range(0);
  const std::string list = MakeList(records, order);
  for (auto _ : state) {
    state.PauseTiming();
    auto dos = std::make_unique<testing::SimulatedDos>();
    dos->SetStandardOutput(testing::HandleKind::kFile);
    dos->AddFile("C:\\WHITE.DAT", list);
    dos->AddFile("C:\\DOOM.WAD", std::string(kTargetSize, '\0'));
    state.ResumeTiming();
    const int exit_code = RunWholeProgram(*dos);
    if (exit_code != 0) {
      state.SkipWithError(("the run ended with exit code " + std::to_string(exit_code)).c_str());
      break;
    }
    state.PauseTiming();
    dos.reset();
    state.ResumeTiming();
  }
  ReportRates(state, list.size(), records);
}

BENCHMARK_CAPTURE(RunThroughSimulatedDos, random, Order::kRandom)->Apply(HundredThousandRecords);
BENCHMARK_CAPTURE(RunThroughSimulatedDos, sequential, Order::kSequential)
    ->Apply(HundredThousandRecords);

}  // namespace
}  // namespace veldrim
