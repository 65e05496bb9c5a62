#include "modular/PortableMath.h"

#include <cmath>
#include <limits>

namespace portable {

namespace {

constexpr double kLn2Hi = 6.93147180369123816490e-01;  // ln 2, upper bits (exact in double)
constexpr double kLn2Lo = 1.90821492927058770002e-10;  // the rest
constexpr double kInvLn2 = 1.44269504088896338700e+00;
constexpr double kPiOver2Hi = 1.57079632673412561417e+00;
constexpr double kPiOver2Lo = 6.07710050650619224932e-11;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;

// Scales by 2^k exactly (std::ldexp is exact on every platform, but keep the
// one place it is used obvious).
double scale2(double x, int k) { return std::ldexp(x, k); }

// sin and cos of r for |r| <= pi/4 (Taylor series, terms to r^19).
double sinSmall(double r) {
    const double r2 = r * r;
    double term = r, sum = r;
    for (int n = 1; n <= 9; ++n) {
        term = -term * r2 / (double)((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

double cosSmall(double r) {
    const double r2 = r * r;
    double term = 1.0, sum = 1.0;
    for (int n = 1; n <= 10; ++n) {
        term = -term * r2 / (double)((2 * n - 1) * (2 * n));
        sum += term;
    }
    return sum;
}

// x = k * pi/2 + r with |r| <= pi/4 (for the moderate arguments the engine
// uses; beyond about 1e9 the reduction loses accuracy).
double reduce(double x, long long& k) {
    double q = std::nearbyint(x * kTwoOverPi);
    k = (long long)q;
    return (x - q * kPiOver2Hi) - q * kPiOver2Lo;
}

}  // namespace

double exp(double x) {
    if (x != x) return x;
    if (x > 709.78) return std::numeric_limits<double>::infinity();
    if (x < -745.2) return 0.0;
    // x = k ln2 + r, |r| <= ln2 / 2; e^r by its Taylor series.
    const double k = std::nearbyint(x * kInvLn2);
    const double r = (x - k * kLn2Hi) - k * kLn2Lo;
    double term = 1.0, sum = 1.0;
    for (int n = 1; n <= 18; ++n) {
        term = term * r / (double)n;
        sum += term;
    }
    return scale2(sum, (int)k);
}

double log(double x) {
    if (x != x || x < 0.0) return std::numeric_limits<double>::quiet_NaN();
    if (x == 0.0) return -std::numeric_limits<double>::infinity();
    if (x == std::numeric_limits<double>::infinity()) return x;
    int e = 0;
    double m = std::frexp(x, &e);  // x = m 2^e, 0.5 <= m < 1 (exact)
    if (m < 0.70710678118654752440) {
        m *= 2.0;
        --e;
    }
    // ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172.
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double term = s, sum = s;
    for (int n = 1; n <= 11; ++n) {
        term *= s2;
        sum += term / (double)(2 * n + 1);
    }
    return 2.0 * sum + (double)e * kLn2Lo + (double)e * kLn2Hi;
}

double pow(double x, double y) {
    if (y == 0.0) return 1.0;
    if (x == 1.0) return 1.0;
    if (x == 0.0) return y > 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
    return exp(y * log(x));
}

double sin(double x) {
    if (!(x == x) || x - x != 0.0) return std::numeric_limits<double>::quiet_NaN();
    long long k;
    const double r = reduce(x, k);
    switch (k & 3) {
        case 0: return sinSmall(r);
        case 1: return cosSmall(r);
        case 2: return -sinSmall(r);
        default: return -cosSmall(r);
    }
}

double cos(double x) {
    if (!(x == x) || x - x != 0.0) return std::numeric_limits<double>::quiet_NaN();
    long long k;
    const double r = reduce(x, k);
    switch (k & 3) {
        case 0: return cosSmall(r);
        case 1: return -sinSmall(r);
        case 2: return -cosSmall(r);
        default: return sinSmall(r);
    }
}

}  // namespace portable
