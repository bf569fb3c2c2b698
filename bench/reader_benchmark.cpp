// SPDX-License-Identifier: MIT
// Throughput of the reader on long runs: each run is read from memory through a descriptor,
// as standard input would be, by the read that has to cross it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "input.hpp"
#include "personal_record.hpp"

namespace {

constexpr std::size_t run_size = std::size_t{64} << 20;

// A descriptor reading `head`, `run_size` bytes of `pattern`, then `tail`, from a file that
// stays in the page cache.
int memory_input(const std::string& head, const std::string& pattern, const std::string& tail) {
  char path[] = "/tmp/reader_benchmark_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0 || ::unlink(path) != 0) std::abort();
  std::string chunk;
  while (chunk.size() < (1U << 20)) chunk += pattern;
  chunk.resize(1U << 20);
  bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
  for (std::size_t done = 0; ok && done < run_size; done += chunk.size()) {
    ok = ::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
  }
  ok = ok && ::write(fd, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
  if (!ok) std::abort();
  return fd;
}

char buffer[64 * 1024];

template <typename Read>
void read_run(benchmark::State& state, int fd, Read read) {
  for (auto _ : state) {
    ::lseek(fd, 0, SEEK_SET);
    Input input{fd, buffer};
    benchmark::DoNotOptimize(read(input));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * run_size));
  ::close(fd);
}

void whitespace(benchmark::State& state) {
  read_run(state, memory_input("", " \t\n\r\v\f", "7"), [](Input& input) {
    std::int32_t field = 0;
    input.read_int(field);
    return field;
  });
}

void number_digits(benchmark::State& state) {
  read_run(state, memory_input("1", "0123456789", " "), [](Input& input) {
    std::int32_t field = 0;
    input.read_int(field);
    return field;
  });
}

void long_word(benchmark::State& state) {
  read_run(state, memory_input("", "Abcdefghij", " "), [](Input& input) {
    input.read_word(name);
    return name[0];
  });
}

void real_fraction(benchmark::State& state) {
  read_run(state, memory_input("170.", "0123456789", " "), [](Input& input) {
    float field = 0;
    input.read_real(field);
    return field;
  });
}

BENCHMARK(whitespace)->Unit(benchmark::kMillisecond);
BENCHMARK(number_digits)->Unit(benchmark::kMillisecond);
BENCHMARK(long_word)->Unit(benchmark::kMillisecond);
BENCHMARK(real_fraction)->Unit(benchmark::kMillisecond);

}  // namespace

char name[name_capacity];

BENCHMARK_MAIN();
