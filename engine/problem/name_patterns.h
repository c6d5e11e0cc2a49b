// name_patterns: the names of a problem that match a wildcard pattern.
#pragma once

struct Environment;
struct vrnlp;

// Flags the names that match a wildcard pattern (every name for a null pattern).
// names: the n names, or null to take them from the problem by kind ('c' default
// column names "x<i+1>", 'r' default row names "c<i+1>", 'i' indicator
// constraints, 'q' quadratic constraints, 's' SOS; the _more variant adds 'f'
// pool filters, 'p' pool solutions, 'm' MIP starts).  *flags receives an int per
// name (1 match, 0 not; a 1-int block for n = 0) that the caller frees with the
// environment's allocator; *first/*last the smallest/largest flagged index or -1.
// 1001 when n < 0 or the flags cannot be allocated.  Work: 2 units per name plus
// one per element scanned, charged to the environment's counter.
int util_match_names_pattern(Environment *env, vrnlp *lp, const char *const *names, int n, int kind,
                             const char *pattern, int *first, int *last, int **flags);
int util_match_names_pattern_more(Environment *env, vrnlp *lp, const char *const *names, int n, int kind,
                                  const char *pattern, int *first, int *last, int **flags);
