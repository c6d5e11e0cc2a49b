// real_gcd: common divisors and multiples of real coefficients, for the
// lattices of the mixed-integer presolve and the cut generators.
#pragma once

struct WorkCounter;

// Common divisors of reals: equal values give themselves,
// integers their gcd, multiples of 1/300 the gcd at that scale, else a
// toleranced Euclid whose result divides every value; 0 when none (also for
// values of 2.1e9 or more in the integer forms).
double mip_coef_gcd(int n, const double *values, WorkCounter *counter, double tolerance);
double mip_real_gcd2(double a, double b, double tolerance);
// |a b| / gcd, or 0 without a divisor.
double mip_real_lcm(double a, double b, double tolerance);
// x - floor(x / b) b, taken as 0 within 1e-10 of 0 or of b.
double mip_real_mod(double x, double b);
