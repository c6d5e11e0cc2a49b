// keyscan: the full scans of the pricing candidates for the smallest negative
// key, written so that the data steers no branch per entry.
//
// Each scan returns what the plain loop
//     best = 0; result = -1;
//     for i = 0 .. n-1: if (key(i) < best) { best = key(i); result = i; }
// returns: the first index, in increasing order, of the strict minimum among
// the keys below 0, or -1 when no key is below 0.  Every key is computed by
// the same IEEE operations in the same order as in that loop, so a NaN key is
// never taken and -0 is not below 0.  The entries are tested a block of 64 at
// a time without a branch on their data; only a block whose test finds a key
// below the running minimum is looked at entry by entry.  Only the runtime
// area includes this header (the candidate structure of heap.h calls it).
#pragma once

// Key values[i] * w[i] for every i in [0, n).
int util_scan_min_product(const double *values, const double *w, int n);

// Key values[i] / r[i] * w[i] for the entries with values[i] < 0 or
// !(w[i] > 0); every other entry is passed over without its division (with
// positive divisors its key could not be below 0).
int util_scan_min_ratio(const double *values, const double *r, const double *w, int n);
