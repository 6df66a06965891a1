#!/usr/bin/env bash
# Installs the test needs, then builds zarn twice, both with warnings as
# errors, and runs the suite under ctest in each build:
# - release: every test;
# - ASan+UBSan: the unit and fuzz-style tests whole, and every third CLI case
#   of each group and corpus program (ZARN_TEST_SHARE); the tests that run
#   generated programs under wine, and the other tool comparisons, check
#   what the compiler writes, which the release tree already covers.
# Each ctest pass ends with its ten slowest tests (bench/slowest_tests.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-test-deps.sh
jobs=$(nproc)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
for cfg in release asan; do
  dir=build-$cfg
  extra=()
  labels=()
  if [ "$cfg" = asan ]; then
    extra=(-DZARN_SANITIZE=ON -DZARN_TEST_SHARE=3 -DZARN_BENCH=OFF)
    labels=(-L 'unit|cli|corpus|fuzz')
  fi
  start=$SECONDS
  cmake -S . -B "$dir" -G Ninja -DZARN_WERROR=ON "${launcher[@]}" "${extra[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== build ($cfg): $((SECONDS - start)) s"
  echo "== ctest ($cfg)"
  start=$SECONDS
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900 "${labels[@]}"
  echo "== ctest ($cfg): $((SECONDS - start)) s"
  bash bench/slowest_tests.sh "$dir"
done
