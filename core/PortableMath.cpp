#include "core/PortableMath.h"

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

// 1 / n! and 1 / n, each rounded once at compile time (the same on every
// compiler), so the series below multiply by constants and never divide.
struct Coefficients {
    double inverseFactorial[21];
    double inverse[24];
    constexpr Coefficients() : inverseFactorial(), inverse() {
        double f = 1.0;
        for (int n = 0; n <= 20; ++n) {
            if (n > 1) f *= (double)n;
            inverseFactorial[n] = 1.0 / f;
        }
        inverse[0] = 0.0;
        for (int n = 1; n < 24; ++n) inverse[n] = 1.0 / (double)n;
    }
};
constexpr Coefficients kC;
constexpr double inverseFactorial(int n) { return kC.inverseFactorial[n]; }

// sin and cos of r for |r| <= pi/4: Taylor polynomials to r^19 and r^20 in
// Horner form (multiplications by constants, no divisions).
double sinSmall(double r) {
    const double r2 = r * r;
    double p = -inverseFactorial(19);
    for (int n = 17; n >= 3; n -= 2) p = p * r2 + ((n / 2) % 2 ? -inverseFactorial(n) : inverseFactorial(n));
    return r + r * r2 * p;
}

double cosSmall(double r) {
    const double r2 = r * r;
    double p = inverseFactorial(20);
    for (int n = 18; n >= 2; n -= 2) p = p * r2 + ((n / 2) % 2 ? -inverseFactorial(n) : inverseFactorial(n));
    return 1.0 + r2 * p;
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
    double sum = inverseFactorial(18);
    for (int n = 17; n >= 0; --n) sum = sum * r + inverseFactorial(n);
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
    // s + s^3/3 + ... + s^23/23 in Horner form over s^2.
    double p = kC.inverse[23];
    for (int n = 21; n >= 3; n -= 2) p = p * s2 + kC.inverse[n];
    const double sum = s + s * s2 * p;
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
    case 0:
        return sinSmall(r);
    case 1:
        return cosSmall(r);
    case 2:
        return -sinSmall(r);
    default:
        return -cosSmall(r);
    }
}

double cos(double x) {
    if (!(x == x) || x - x != 0.0) return std::numeric_limits<double>::quiet_NaN();
    long long k;
    const double r = reduce(x, k);
    switch (k & 3) {
    case 0:
        return cosSmall(r);
    case 1:
        return -sinSmall(r);
    case 2:
        return -cosSmall(r);
    default:
        return sinSmall(r);
    }
}

}  // namespace portable
