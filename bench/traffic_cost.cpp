// The traffic world of traffic_step, ours only, stepped without timing: run under callgrind by
// scripts/traffic-cost, which counts the instructions and the simulated cache misses a car and
// step over the measured steps. Unlike a timing these do not move with the load of the machine.
//   traffic_cost <cars> [warm-up steps = 1000] [measured steps = 100]
#include "bench/TrafficWorld.h"
#include <cstdio>
#include <cstdlib>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 200;
    const int warm = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int measured = argc > 3 ? std::atoi(argv[3]) : 100;
    if (n < 1 || warm < 0 || measured < 1) {
        std::fprintf(stderr, "usage: traffic_cost <cars> [warm-up steps] [measured steps]\n");
        return 2;
    }
    bench::TrafficWorld world(n, true);
    // Late in a run the traffic has bunched at junctions and brake sectors, as in a long game.
    for (int i = 0; i < warm; ++i) world.engine->Tick(bench::kStep);
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < measured; ++i) world.engine->Tick(bench::kStep);
    CALLGRIND_TOGGLE_COLLECT;  // not the teardown
    std::printf("cars %d measured steps %d\n", n, measured);
    return 0;
}
