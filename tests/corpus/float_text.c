// Twin of float_text.zr: shortest round-trip digits found with printf and
// strtod/strtof, laid out by the same rules.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <math.h>

static volatile double tenth = 0.1;

// Ends each text with the value 10, a newline, so that neighbouring texts cannot run together in
// the hash.
static uint64_t fold(uint64_t h, const char* text) {
  for (size_t i = 0; text[i]; i++) h = h * 131 + (unsigned char)text[i];
  return h * 131 + 10;
}

// digits: the shortest digit string that reads back as v; returns the
// decimal exponent of its first digit.
static int shortest(double v, int is32, char* digits) {
  char tmp[64];
  // p counts digits after the point, so the loop tries 1 to 17 significant digits; 17 are enough
  // for any double.
  for (int p = 0; p < 17; p++) {
    snprintf(tmp, sizeof tmp, "%.*e", p, v);
    // Reading back as a float lets a 32-bit value stop earlier: 0.1f needs one digit.
    int back = is32 ? (strtof(tmp, NULL) == (float)v) : (strtod(tmp, NULL) == v);
    if (back || p == 16) break;
  }
  char* e = strchr(tmp, 'e');
  int x = atoi(e + 1);
  size_t n = 0;
  for (char* c = tmp; c < e; c++) if (*c >= '0' && *c <= '9') digits[n++] = *c;
  while (n > 1 && digits[n - 1] == '0') n--;
  digits[n] = 0;
  return x;
}

static void format(double v, int is32, char* out) {
  // NaN is handled before the sign, so its sign is never printed, while negative zero and infinity
  // keep theirs.
  if (isnan(v)) { strcpy(out, "NaN"); return; }
  char* o = out;
  if (signbit(v)) *o++ = '-';
  v = fabs(v);
  if (isinf(v)) { strcpy(o, "inf"); return; }
  if (v == 0) { strcpy(o, "0.0"); return; }
  char d[32];
  int x = shortest(v, is32, d);
  int n = (int)strlen(d);
  // Exponents -5 to 15 get plain notation: 1e15 prints as 1000000000000000.0, but 1e16 as 1e16.
  if (x >= -5 && x <= 15) {
    if (x >= 0) {
      int whole = x + 1;
      // Digits "15" with exponent 3 give whole = 4, so two zeros are added: 1500.0.
      if (n <= whole) {
        o += sprintf(o, "%s", d);
        for (int i = n; i < whole; i++) *o++ = '0';
        strcpy(o, ".0");
      } else {
        memcpy(o, d, whole); o += whole; *o++ = '.'; strcpy(o, d + whole);
      }
    } else {
      o += sprintf(o, "0.");
      // For 1.5e-5 this writes four zeros, giving 0.000015.
      for (int i = 0; i < -x - 1; i++) *o++ = '0';
      strcpy(o, d);
    }
    return;
  }
  *o++ = d[0];
  if (n > 1) { *o++ = '.'; o += sprintf(o, "%s", d + 1); }
  sprintf(o, "e%d", x);
}

static uint64_t add64(uint64_t h, double v) { char b[64]; format(v, 0, b); return fold(h, b); }
static uint64_t add32(uint64_t h, float v) { char b[64]; format(v, 1, b); return fold(h, b); }

int main(void) {
  // volatile tenth keeps zero and one unknown to the compiler, so the products below are computed
  // at run time.
  double zero = tenth - tenth, huge = 1.0e300, one = tenth * 10.0;
  uint64_t h = 7;
  h = add64(h, tenth);
  h = add64(h, tenth * 3.0);
  h = add64(h, 1.0 / (tenth * 30.0));
  // Exceeds the double range and becomes infinity.
  h = add64(h, huge * 1.0e10);
  h = add64(h, -huge * 1.0e10);
  h = add64(h, -zero);
  h = add64(h, zero);
  h = add64(h, 5.0e-324 * one);
  h = add64(h, 123456789.0 * one);
  h = add64(h, 1.0e21 * one);
  h = add64(h, 1.0e15 * one);
  h = add64(h, 1.0e16 * one);
  h = add64(h, 1.5e-5 * one);
  h = add64(h, 1.5e-6 * one);
  h = add64(h, 2.0 + zero);
  h = add64(h, 1.7976931348623157e308 * one);
  h = add64(h, 2.2250738585072014e-308 * one);
  h = add64(h, 0.000123 * one);
  float t32 = (float)tenth, big = (float)3.4e38;
  h = add32(h, t32);
  h = add32(h, t32 * 3.0f);
  // 2^24 + 1 does not fit a float and rounds to 16777216.
  h = add32(h, (float)16777217.0 + (float)zero);
  h = add32(h, big * 10.0f);
  h = add32(h, 1.0e-45f * 1.0f);
  h = add32(h, 3.0e-39f * 1.0f);
  h = add32(h, 65504.0f * 1.0f);
  printf("%016llx\n", (unsigned long long)h);
  return 0;
}
