// The keyer link's own work per byte and per request, without the port: a queued byte
// through the SendRing and a drain step, a speed request through the request pass, and
// one keyer byte through the reader's handling.
#include "fakes/fake_keyer_line.h"
#include "keyer/keyer.h"
#include "keyer/keyer_link.h"

#include <benchmark/benchmark.h>

namespace {

void attached() {
    fake_keyer.reset();
    keyer_link.attached = 1;
}

void BM_QueueAndDrain(benchmark::State& state) {
    attached();
    for (auto _ : state) {
        keyer_queue_char('E');
        keyer_drain_step();
        if (fake_keyer.writes.size() > 4096) fake_keyer.writes.clear();
    }
    fake_keyer.reset();
}
BENCHMARK(BM_QueueAndDrain);

void BM_SpeedRequestPass(benchmark::State& state) {
    attached();
    std::uint8_t speed = 10;
    for (auto _ : state) {
        keyer_set_speed(speed = speed == 40 ? 10 : speed + 1);
        benchmark::DoNotOptimize(keyer_request_pass());
        if (fake_keyer.writes.size() > 4096) fake_keyer.writes.clear();
    }
    fake_keyer.reset();
}
BENCHMARK(BM_SpeedRequestPass);

void BM_ClassifyKeyerByte(benchmark::State& state) {
    attached();
    std::uint8_t byte = 0;
    for (auto _ : state) benchmark::DoNotOptimize(keyer_classify(byte++));
    fake_keyer.reset();
}
BENCHMARK(BM_ClassifyKeyerByte);

}  // namespace

BENCHMARK_MAIN();
