// Number formatting into caller-supplied fixed arrays; nothing allocates.
// The returned slices point into the caller's array.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace fmt {

// Size of every decimal text array: 2^64 - 1 and -2^63 both take 20 bytes.
inline constexpr uint64_t DEC_DIGITS = 20;
// Size of every hexadecimal text array.
inline constexpr uint64_t HEX_DIGITS = 16;

// Writes the decimal digits of v right-aligned ending at buf[19]; returns the
// index of the first digit (0 gives the single digit "0").
uint64_t digits(uint64_t v, uint8_t (&buf)[DEC_DIGITS]);

// The decimal text of v: buf[digits(v) .. 20).
mem::Bytes dec(uint64_t v, uint8_t (&buf)[DEC_DIGITS]);

// The decimal text of a signed value, with a leading '-' when negative.
mem::Bytes dec_signed(int64_t v, uint8_t (&buf)[DEC_DIGITS]);

// Lower-case hexadecimal text of v, no prefix, no leading zeros ("0" for 0).
mem::Bytes hex(uint64_t v, uint8_t (&buf)[HEX_DIGITS]);

}  // namespace fmt
