#!/usr/bin/env bash
# Installs, from Debian packages, what the build and the test suite need.
# Safe to run again: packages already present are not fetched.
set -euo pipefail
# clang: the record-layout test compares against clang --target=wasm32.
# llvm: the ELF tests read the written executables with llvm-readelf.
# strace: the run tests count the system calls of built programs.
# wine64, wine: the Windows tests run the built executables; python3-pefile
# recomputes their checksums.
# qemu-user: the linux-riscv64 corpus and run tests run under qemu-riscv64.
pkgs=(cmake ninja-build g++ gcc clang libgtest-dev python3 llvm strace wine64 wine python3-pefile qemu-user)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
