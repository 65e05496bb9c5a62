// Exponential, logarithm, power, sine and cosine built from the four basic
// operations of IEEE double arithmetic only. The platforms' C libraries
// differ in the last bit of their single-precision results; these give the
// same bits on every build, so a render is identical on Linux and Windows.
// Accurate to a few units in the last place of a double; rounded once to
// float, the results are the correctly rounded single-precision values in
// all but the rarest cases. Per-block and per-change use only: not for the
// sample loops.
#pragma once

namespace portable {

double exp(double x);
double log(double x);            // x > 0
double pow(double x, double y);  // x > 0
double sin(double x);
double cos(double x);

inline float powf(float x, float y) { return (float)pow((double)x, (double)y); }
inline float sinf(float x) { return (float)sin((double)x); }
inline float cosf(float x) { return (float)cos((double)x); }

}  // namespace portable
