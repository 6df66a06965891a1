/* The C twin of steps.zr, for the interpreter's speed ratio: the same loop
 * and recursion compiled natively by gcc, timed in the same run. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

__attribute__((noinline)) uint64_t loop(uint64_t n) {
    uint64_t s = 0;
    for (uint64_t i = 0; i < n; i++) s += i ^ (s >> 3);
    return s;
}

__attribute__((noinline)) uint64_t calls(uint64_t n) {
    if (n < 2) return n;
    return calls(n - 1) + calls(n - 2);
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

int main(int argc, char **argv) {
    uint64_t loop_n = argc > 1 ? strtoull(argv[1], 0, 10) : 3000000;
    uint64_t calls_n = argc > 2 ? strtoull(argv[2], 0, 10) : 27;
    double t0 = now();
    uint64_t a = 0;
    for (int r = 0; r < 5; r++) a += loop(loop_n);
    double t1 = now();
    uint64_t b = 0;
    for (int r = 0; r < 3; r++) b += calls(calls_n);
    double t2 = now();
    printf("gcc loop %.0f us (check %llx), calls %.0f us (check %llx)\n", t1 - t0, (unsigned long long)a,
           t2 - t1, (unsigned long long)b);
    return 0;
}
