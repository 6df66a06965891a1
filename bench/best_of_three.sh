# Sourced by the benchmark scripts: best <command...> runs the command three
# times, its output discarded, and prints the shortest wall time in
# microseconds.
best() {
  b=""
  for run in 1 2 3; do
    s=$(date +%s%N)
    "$@" >/dev/null 2>&1
    e=$(date +%s%N)
    t=$(( (e - s) / 1000 ))
    if [ -z "$b" ] || [ "$t" -lt "$b" ]; then b=$t; fi
  done
  echo "$b"
}
