#!/usr/bin/env bash
# Installs the test needs, then builds zarn twice, both with warnings as
# errors, and runs the suite under ctest in each build:
# - release: every test;
# - ASan+UBSan: the unit and fuzz-style tests whole, and every third CLI case
#   of each group and corpus program (ZARN_TEST_SHARE); the tests that run
#   generated programs under wine, and the other tool comparisons, check
#   what the compiler writes, which the release tree already covers.
# Each phase prints its wall time and the CPU time (user + system) of every
# process it waited for; each ctest pass ends with its ten slowest tests
# (bench/slowest_tests.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
ticks=$(getconf CLK_TCK)
# CPU seconds of this shell's finished children so far (cutime + cstime of
# /proc/self/stat: every process waited for, down the whole tree).
children_cpu() {
  awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%d", ($14 + $15) / t }' /proc/$$/stat
}
# phase <name> <command...>: runs the command and prints its wall and CPU time.
phase() {
  local name=$1 start=$SECONDS cpu
  shift
  cpu=$(children_cpu)
  "$@"
  echo "== $name: $((SECONDS - start)) s, CPU $(($(children_cpu) - cpu)) s"
}
quiet() { "$@" >/dev/null; }
phase install bash scripts/install-test-deps.sh
jobs=$(nproc)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
for cfg in release asan; do
  dir=build-$cfg
  extra=()
  labels=()
  if [ "$cfg" = asan ]; then
    extra=(-DZARN_SANITIZE=ON -DZARN_TEST_SHARE=3 -DZARN_BENCH=OFF -DZARN_TOOL_TESTS=OFF)
    labels=(-L 'unit|cli|corpus|fuzz')
  fi
  phase "configure ($cfg)" quiet cmake -S . -B "$dir" -G Ninja -DZARN_WERROR=ON "${launcher[@]}" "${extra[@]}"
  phase "build ($cfg)" cmake --build "$dir" -j "$jobs"
  # A fresh sanitizer tree orders its tests by the release tree's timings,
  # longest first, so that no long test starts last and runs on alone.
  costs=Testing/Temporary/CTestCostData.txt
  if [ "$cfg" = asan ] && [ ! -f "$dir/$costs" ] && [ -f "build-release/$costs" ]; then
    mkdir -p "$dir/Testing/Temporary"
    cp "build-release/$costs" "$dir/$costs"
  fi
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    phase "ctest ($cfg)" ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900 "${labels[@]}"
  bash bench/slowest_tests.sh "$dir"
done
