# A Linux library's header: guard from the header's base name, one prototype
# per export in declaration order, renamed parameters, no System V block.
args: build --lib --target linux -o m.o --header include/my-lib.h m.zr
run: cat include/my-lib.h
=== file m.zr
i32 twice(i32 x) { ret x + x; }
ext i32 add(i32 a, i32 b) { ret twice(a) - a + b; }
ext f64 mix(f64 x, f32 int, *u8 _Data, **f64 int_) { ret x; }
ext nul reset() { }
=== file include/keep
=== stdout
#ifndef ZARN_MY_LIB_H
#define ZARN_MY_LIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t add(int32_t a, int32_t b);
double mix(double x, float int__, uint8_t* zarn__Data, double** int_);
void reset(void);

#ifdef __cplusplus
}
#endif

#endif
