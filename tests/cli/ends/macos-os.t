# The embedded macOS os module offers the whole core API and checks
# cleanly (its findings are the read and write loops, whose step the
# checker cannot see).
args: ends --target macos-arm64 t.zr
status: 0
=== file t.zr from os_api.zr
=== stderr
std/os.zr:306:5: would be an error: this loop might never end: the body never steps `done`; make `done += 1;` one of the body's own statements, or state a bound with `@max(limit)` before the `{`
std/os.zr:355:5: would be an error: this loop might never end: the body never steps `done`; make `done += 1;` one of the body's own statements, or state a bound with `@max(limit)` before the `{`
std/mem.zr:123:9: would be an error: this loop might never end: compare an integer counter with a bound, `i < n` or `i > n`, alone or joined by `&&`, or state a bound with `@max(limit)` before the `{`
std/mem.zr:153:5: would be an error: this loop might never end: compare an integer counter with a bound, `i < n` or `i > n`, alone or joined by `&&`, or state a bound with `@max(limit)` before the `{`
std/mem.zr:174:5: would be an error: this loop might never end: compare an integer counter with a bound, `i < n` or `i > n`, alone or joined by `&&`, or state a bound with `@max(limit)` before the `{`
