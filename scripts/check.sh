#!/usr/bin/env bash
# Installs the test needs, then builds zarn twice (plain, and with ASan+UBSan),
# both with warnings as errors, and runs the whole suite under ctest in each
# build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-test-deps.sh
jobs=$(nproc)
for cfg in release asan; do
  dir=build-$cfg
  extra=()
  [ "$cfg" = asan ] && extra=(-DZARN_SANITIZE=ON)
  cmake -S . -B "$dir" -G Ninja -DZARN_WERROR=ON "${extra[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== ctest ($cfg)"
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
done
