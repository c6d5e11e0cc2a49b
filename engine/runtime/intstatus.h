// intstatus: the internal statuses, the codes from 9000 up that engine routines
// pass to one another.
//
// Every internal status is named here and nowhere else, once, by what it says
// to the caller; code compares and returns the names, never the numbers.  None
// of them has a text in the status table: a caller either acts on it (chooses
// again, factors again, falls back to another starting basis) or turns it into
// a public status before it leaves the library.  The few that can leave the
// library as they are say so below.  The numbers are fixed (stored outcomes and
// tests compare them); the gaps are codes no routine returns.
#pragma once

// Factorization: the dense kernel found no memory.
constexpr int ISTAT_DENSE_NO_MEMORY = 9000;

// Basis builders: no usable starting basis was built; the caller tries the next one.
constexpr int ISTAT_NO_START_BASIS = 9001;

// Factorization: factored after singular columns were replaced (the basis changed); a
// success.
constexpr int ISTAT_BASIS_REPAIRED = 9002;

// Simplex, update: a pivot or ratio step is numerically unacceptable; choose again.
constexpr int ISTAT_PIVOT_REJECTED = 9003;

// Strict basis reader: the header's dimensions differ from the problem's.
constexpr int ISTAT_BASIS_FILE_DIMENSIONS = 9004;

// Strict basis reader: a column (or the row of an XU/XL line) not found.
constexpr int ISTAT_BASIS_FILE_NO_COLUMN = 9005;

// Strict basis reader: the row of a BR/SR line not found.
constexpr int ISTAT_BASIS_FILE_NO_ROW = 9006;

// Start transfer: the source problem holds no start record.
constexpr int ISTAT_NO_START_RECORD = 9007;

// Start transfer: source and destination differ in size.
constexpr int ISTAT_START_SIZE_MISMATCH = 9008;

// Factorization: unstable; raise the Markowitz threshold and factor again.
constexpr int ISTAT_RAISE_MARKOWITZ = 9009;

// Mixed-integer search: out of memory (a callee's 1001 included).
constexpr int ISTAT_SEARCH_NO_MEMORY = 9012;

// Presolve again: the presolved problem does not match, or is presolved already.
constexpr int ISTAT_PRESOLVED_MISMATCH = 9013;

// Condition estimate: a component passed its cap.
constexpr int ISTAT_CONDITION_CAPPED = 9014;

// Crush of a point: the kept reductions do not allow it; leaves the library unprinted.
constexpr int ISTAT_CRUSH_NOT_POSSIBLE = 9015;

// Indicator set: an entry added to a full set.
constexpr int ISTAT_SET_FULL = 9016;

// Deviation problems differ in shape or deviate alike; leaves the library as an unknown
// code.
constexpr int ISTAT_DEVIATION_MISMATCH = 9017;

// Problem type: a fixed MIQCP asked of a problem that is no MIQCP.
constexpr int ISTAT_NOT_MIQCP = 9019;

// Growing a problem: a caller's pointer does not hold the problem's own array.
constexpr int ISTAT_NOT_OWN_ARRAY = 9020;

// Building or growing a problem: a row, column or nonzero capacity below 1.
constexpr int ISTAT_CAPACITY_BELOW_ONE = 9021;

// Simplex: contradictory bounds; reported as the infeasible solution status.
constexpr int ISTAT_BOUNDS_INFEASIBLE = 9022;

// A position would pass the factor's width, or range columns the problem's capacity.
constexpr int ISTAT_CAPACITY_EXCEEDED = 9023;

// Threads: not enough (idle) threads, or a count of 0.
constexpr int ISTAT_NO_THREADS = 9031;

// Threads: started from inside a fork-join section.
constexpr int ISTAT_IN_FORK_JOIN = 9032;

// Threads: the thread team aborted the run; a stop status, never printed.
constexpr int ISTAT_THREAD_ABORT = 9034;

// Factorization: stopped for the caller's part (its report); call again.
constexpr int ISTAT_LU_FOLLOW_UP = 9035;

// Threads: the caller's team has no parent to lock.
constexpr int ISTAT_NO_PARENT_TEAM = 9036;

// Factor update: the column is left to a refactorization (its report).
constexpr int ISTAT_REFACTOR_WANTED = 9037;
