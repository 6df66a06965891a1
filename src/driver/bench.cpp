/*
 * Times repeated builds of one program inside a single process and prints the figures. One command
 * runs load, collect, compile and layout; the other stops after collect and also reports how well
 * the declaration table probes. Both clear one CompileState before each run, read the tick counter
 * between phases, take their counts before free_build, and hand regions from run to run through a
 * RegionCache. The build command also records raw tick readings for each run, which
 * write_phase_marks saves to a file when an environment variable names one.
 */
#include "driver/bench.h"

#include <cstdlib>
#include <cstring>

#include "driver/command_io.h"
#include "driver/commands.h"
#include "driver/dispatch.h"
#include "driver/pipeline.h"
#include "image/pe.h"
#include "ir/image.h"
#include "runtime/bufio.h"
#include "runtime/fmt.h"
#include "runtime/io.h"
#include "runtime/os.h"
#include "sema/compile_state.h"
#include "sema/decls.h"

namespace driver {

namespace {

// The variable's value must be shorter than this.
constexpr uint64_t kMarksPathLimit = 1024;

// Copies without a bounds check and returns the new end, so calls chain through `at`; the caller
// must have sized the buffer for everything it appends.
uint64_t append(uint8_t* buf, uint64_t at, mem::Bytes s) {
  std::memcpy(buf + at, s.ptr, s.len);
  return at + s.len;
}

uint64_t append_reading(uint8_t* buf, uint64_t at, uint64_t reading, mem::Bytes name) {
  uint8_t digits[fmt::DEC_DIGITS];
  at = append(buf, at, fmt::dec(reading, digits));
  buf[at++] = ' ';
  at = append(buf, at, name);
  buf[at++] = '\n';
  return at;
}

}  // namespace

// Index p names the phase that starts at reading p of a run; 4 and anything above it give the last
// name.
mem::Bytes phase_name(uint64_t index) {
  switch (index) {
    case 0: return mem::lit("load+parse");
    case 1: return mem::lit("collect");
    case 2: return mem::lit("compile");
    case 3: return mem::lit("layout");
  }
  return mem::lit("release");
}

void print_bench_line(mem::Bytes label, uint64_t value) {
  uint8_t digits[fmt::DEC_DIGITS];
  io::print(label);
  io::println(fmt::dec(value, digits));
}

void record_phase_marks(PhaseMarks* marks, uint64_t r0, uint64_t r1, uint64_t r2, uint64_t r3, uint64_t r4,
                        uint64_t r5) {
  // Once the table is full, later runs are dropped, so the marks cover the first runs and the run
  // that supplies the end line is the last one recorded.
  if (marks->count >= kMaxPhaseMarkRuns) return;
  uint64_t* e = marks->entries[marks->count];
  e[0] = r0;
  e[1] = r1;
  e[2] = r2;
  e[3] = r3;
  e[4] = r4;
  e[5] = r5;
  marks->count++;
}

// Writes five lines per recorded run and one closing line, so two runs give 11 lines. `buf` must
// hold kPhaseMarksTextBytes; the return value is the length written, 0 without runs.
uint64_t phase_marks_text(const PhaseMarks* marks, uint8_t* buf) {
  uint64_t at = 0;
  for (uint64_t i = 0; i < marks->count; i++) {
    for (uint64_t p = 0; p < 5; p++) at = append_reading(buf, at, marks->entries[i][p], phase_name(p));
  }
  // Only the last run's end: an earlier run's end shows, nearly, as the
  // next run's first reading.
  if (marks->count > 0) at = append_reading(buf, at, marks->entries[marks->count - 1][5], mem::lit("end"));
  return at;
}

void write_phase_marks(const PhaseMarks* marks) {
  if (marks->count == 0) return;
  // The only environment variable the compiler reads.
  const char* value = std::getenv("ZARN_PHASE_MARKS");
  if (value == nullptr) return;
  mem::Bytes path = mem::cstr(value);
  // An empty or overlong value, or one with a byte of 127 or more, turns the marks off silently;
  // the benchmark's own output and status do not change.
  if (path.len == 0 || path.len >= kMarksPathLimit) return;
  for (uint64_t i = 0; i < path.len; i++) {
    if (path.ptr[i] >= 127) return;
  }
  // A line takes at most 32 bytes: 20 digits, a space, the 10 letters of the longest name and a
  // newline. The extra 32 cover the end line. A longer phase name needs a larger bound here.
  static_assert(kPhaseMarksTextBytes >= kMaxPhaseMarkRuns * 5 * 32 + 32);
  uint8_t text[kPhaseMarksTextBytes] = {};
  uint64_t len = phase_marks_text(marks, text);
  (void)os::write_file(path, mem::Bytes{text, len});
}

// Multiplies first to keep the fraction, so `ticks` must stay below about 1.8e13 or the product
// wraps. The result is rounded down.
uint64_t ticks_to_micros(uint64_t ticks, uint64_t per_second) { return ticks * 1000000 / per_second; }

// Works in whole hundredths, cut and not rounded: 307 probes over 150 entries give a = 204,
// printed as 2.04. The result points into `buf`, which must outlive it.
mem::Bytes probe_average_text(uint64_t total, uint64_t entries, uint8_t* buf) {
  uint64_t a = entries == 0 ? 0 : total * 100 / entries;
  uint8_t digits[fmt::DEC_DIGITS];
  uint64_t at = append(buf, 0, fmt::dec(a / 100, digits));
  buf[at++] = '.';
  // Without this zero, 2.04 would come out as 2.4.
  if (a % 100 < 10) buf[at++] = '0';
  at = append(buf, at, fmt::dec(a % 100, digits));
  return mem::Bytes{buf, at};
}

int cmd_bench_build(mem::Bytes path, uint64_t runs, const config::BuildOptions* options) {
  CommandWriters w{};
  if (!command_writers_init(&w)) return 2;
  uint64_t best = UINT64_MAX;
  uint64_t times[4] = {0, 0, 0, 0};
  uint64_t files = 0, functions = 0, bytes = 0;
  PhaseMarks marks{};
  // Each run gives its regions back for the next, which so finds its pages
  // already in memory instead of having fresh ones faulted in and zeroed.
  mem::RegionCache regions{};
  sema::CompileState st;
  for (uint64_t run = 0; run < runs; run++) {
    // Wipes whatever the previous run left, so the regions, options and target must be set again
    // after it.
    std::memset(static_cast<void*>(&st), 0, sizeof st);
    st.regions = &regions;
    st.options = *options;
    // Set after the options are copied: the image below is written as a PE, whatever target the
    // caller has in mind.
    st.target = config::TargetKind::WindowsX64;
    st.std_override = config::TargetKind::WindowsX64;
    uint64_t t0 = os::ticks();
    int status = load_phase(&st, path, &w.err);
    if (status != 0) return status;
    uint64_t t1 = os::ticks();
    status = collect_phase(&st, &w.err);
    if (status != 0) return status;
    uint64_t t2 = os::ticks();
    ir::Image image{};
    sema::FnIndex main = 0;
    bool complete = false;
    status = compile_native(&st, &image, &w.err, path, &main, &complete);
    if (status != 0) return status;
    if (!complete) {
      // A function the generators cannot compile yet left the image without
      // its code: there is no whole image to lay out.
      print_usage();
      return 2;
    }
    uint64_t t3 = os::ticks();
    image::PeStatus pe = image::pe_write_image(&st, &image, main, nullptr);
    switch (pe) {
      case image::PeStatus::Ok: break;
      case image::PeStatus::OutOfMemory: return out_of_memory();
      case image::PeStatus::TooLarge:
        // The writer's own message: an image past 2 GiB is no memory fault.
        io::eprint(mem::lit("zarn: "));
        io::eprint(image::pe_status_text(pe));
        io::eprint(mem::lit("\n"));
        return 1;
    }
    uint64_t t4 = os::ticks();
    // Keeps all four phase times of the fastest whole run, so they add up to `best`. The release
    // of memory after t4 is not counted.
    if (t4 - t0 < best) {
      best = t4 - t0;
      times[0] = t1 - t0;
      times[1] = t2 - t1;
      times[2] = t3 - t2;
      times[3] = t4 - t3;
    }
    // Read while the state and the image still hold them; the two calls below give both up.
    files = st.file_count;
    functions = st.decls.fns.count;
    bytes = image.code.length;
    ir::image_release_to(&regions, &image);
    sema::free_build(&st);
    uint64_t t5 = os::ticks();
    // Comes after the release, so that t5 closes the release phase.
    record_phase_marks(&marks, t0, t1, t2, t3, t4, t5);
  }
  mem::region_cache_release(&regions);
  write_phase_marks(&marks);
  uint64_t f = os::ticks_per_second();
  if (best == 0) best = 1;
  print_bench_line(mem::lit("modules      "), files);
  print_bench_line(mem::lit("functions    "), functions);
  print_bench_line(mem::lit("bytes        "), bytes);
  print_bench_line(mem::lit("load+parse   "), ticks_to_micros(times[0], f));
  print_bench_line(mem::lit("collect      "), ticks_to_micros(times[1], f));
  print_bench_line(mem::lit("compile      "), ticks_to_micros(times[2], f));
  print_bench_line(mem::lit("layout       "), ticks_to_micros(times[3], f));
  print_bench_line(mem::lit("best         "), ticks_to_micros(best, f));
  return 0;
}

int cmd_bench_decls(mem::Bytes path, uint64_t runs) {
  // The diagnostics go through the error Writer; the report is printed
  // directly.
  CommandWriters w{};
  if (!command_writers_init(&w)) return 2;

  uint64_t best_load = UINT64_MAX, best_collect = UINT64_MAX, best_total = UINT64_MAX;
  uint64_t files = 0, entries = 0, slots = 0, longest = 0, total_probes = 0;
  // Regions kept from one run for the next, as in cmd_bench_build.
  mem::RegionCache regions{};
  sema::CompileState st;
  for (uint64_t run = 0; run < runs; run++) {
    // No options: every build option is off and the target is Windows x86-64.
    std::memset(static_cast<void*>(&st), 0, sizeof st);
    st.regions = &regions;
    uint64_t t0 = os::ticks();
    int status = load_phase(&st, path, &w.err);
    if (status != 0) return status;
    uint64_t t1 = os::ticks();
    status = collect_phase(&st, &w.err);
    if (status != 0) return status;
    uint64_t t2 = os::ticks();
    files = st.file_count;
    entries = st.decl_index.count;
    // The mask is one less than the slot count: 1023 means 1024 slots. Widening before the
    // addition keeps it in 64 bits.
    slots = static_cast<uint64_t>(st.decl_index.mask) + 1;
    sema::decl_index_probe_stats(&st, &longest, &total_probes);
    sema::free_build(&st);
    // Each minimum on its own: they may come from different runs.
    if (t1 - t0 < best_load) best_load = t1 - t0;
    if (t2 - t1 < best_collect) best_collect = t2 - t1;
    // The total has its own minimum and can exceed the sum of the other two: runs of 5 + 9 and 7 +
    // 6 ticks report load 5, collect 6 and best 13.
    if (t2 - t0 < best_total) best_total = t2 - t0;
  }
  mem::region_cache_release(&regions);
  uint64_t f = os::ticks_per_second();
  if (best_load == 0) best_load = 1;
  if (best_collect == 0) best_collect = 1;
  if (best_total == 0) best_total = 1;
  print_bench_line(mem::lit("modules      "), files);
  print_bench_line(mem::lit("declarations "), entries);
  print_bench_line(mem::lit("load         "), ticks_to_micros(best_load, f));
  print_bench_line(mem::lit("collect      "), ticks_to_micros(best_collect, f));
  print_bench_line(mem::lit("best         "), ticks_to_micros(best_total, f));
  uint8_t digits[fmt::DEC_DIGITS];
  // Enough for the longest average: 18 digits, the point and two decimals make 21 bytes.
  uint8_t average[24];
  io::print(mem::lit("table        "));
  io::print(fmt::dec(entries, digits));
  io::print(mem::lit(" names in "));
  io::print(fmt::dec(slots, digits));
  io::print(mem::lit(" slots, probes "));
  io::print(probe_average_text(total_probes, entries, average));
  io::print(mem::lit(" on average, "));
  io::print(fmt::dec(longest, digits));
  io::print(mem::lit(" at most\n"));
  return 0;
}

}  // namespace driver
