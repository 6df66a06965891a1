#!/usr/bin/env bash
# Installs, from Debian packages, what the build and the test suite need;
# with --build, only what building zarn needs (the README's quick start).
# Safe to run again: packages already present are not fetched. Waits up to
# five minutes for another apt run (common on a fresh machine) to finish.
set -euo pipefail
# cmake, ninja-build, g++, libgtest-dev, python3: the build itself (CMake
# looks for GoogleTest when it configures).
build_pkgs=(cmake ninja-build g++ libgtest-dev python3)
# gcc: C twins of corpus programs and the C header tests.
# clang: the record-layout test compares against clang --target=wasm32.
# llvm: the ELF tests read the written executables with llvm-readelf.
# strace: the run tests count the system calls of built programs.
# wine64, wine: the Windows tests run the built executables; python3-pefile
# recomputes their checksums; util-linux's setarch starts wine with address
# randomisation off.
# python3-macholib: the macOS tests read the Mach-O load commands with it
# (llvm brings llvm-otool-14 and llvm-objdump for the rest).
# qemu-user: the linux-arm64 and linux-riscv64 corpus and CLI runs go
# through qemu-aarch64 and qemu-riscv64.
# ccache: repeated builds of the two test trees reuse unchanged objects.
# nodejs, wabt: wasm modules are run under node (wasm64 needs node 20 or
# later, with --experimental-wasm-memory64) and checked by wasm-validate.
test_pkgs=(gcc clang llvm strace wine64 wine util-linux python3-pefile python3-macholib qemu-user ccache nodejs wabt)
pkgs=("${build_pkgs[@]}")
[ "${1:-}" = "--build" ] || pkgs+=("${test_pkgs[@]}")
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  lock=(-o DPkg::Lock::Timeout=300)
  $sudo apt-get "${lock[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq "${missing[@]}"
fi
