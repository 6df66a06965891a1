// Timing commands over the build pipeline, and the phase marks that
// `bench-build` can write for external analysis.
//
// bench-decls times load and collect; bench-build (which needs the native
// back end) times the whole native build. Both report the fastest runs in
// microseconds as lines of a 13-byte label and a decimal value.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace driver {

// Runs recorded in a PhaseMarks; later runs are timed but not recorded.
inline constexpr uint64_t kMaxPhaseMarkRuns = 64;
// Readings per run: the starts of the five phases and the end of the run.
inline constexpr uint64_t kPhaseMarkReadings = 6;
// Bytes of the marks text: 64 runs of five lines of at most 32 bytes, and
// the final line.
inline constexpr uint64_t kPhaseMarksTextBytes = 15408;

// Raw clock readings (os::ticks values) of the recorded runs.
struct PhaseMarks {
  uint64_t count;
  uint64_t entries[kMaxPhaseMarkRuns][kPhaseMarkReadings];
};

// "load+parse", "collect", "compile", "layout", "release" for 0..4; any
// other index also gives "release".
mem::Bytes phase_name(uint64_t index);

// Prints the 13-byte label, then the decimal value and a line feed.
void print_bench_line(mem::Bytes label, uint64_t value);

// Stores one run's six readings while fewer than 64 are recorded.
void record_phase_marks(PhaseMarks* marks, uint64_t r0, uint64_t r1, uint64_t r2, uint64_t r3, uint64_t r4,
                        uint64_t r5);

// The marks file text into buf (at least kPhaseMarksTextBytes): per
// recorded run five lines "<reading> <phase name>", then "<end of the last
// run> end". Returns its length.
uint64_t phase_marks_text(const PhaseMarks* marks, uint8_t* buf);

// Writes the marks file when runs were recorded and ZARN_PHASE_MARKS names
// an ASCII path shorter than 1024 bytes; every problem is silent.
void write_phase_marks(const PhaseMarks* marks);

// Converts a tick count to microseconds (truncated).
uint64_t ticks_to_micros(uint64_t ticks, uint64_t per_second);

// The average probe length x 100 as "<int>.<two digits>" into buf (at least
// 24 bytes); 0.00 when there are no entries.
mem::Bytes probe_average_text(uint64_t total, uint64_t entries, uint8_t* buf);

}  // namespace driver
