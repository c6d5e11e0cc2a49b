// names: the row and column names of a problem: changes, deletion, and the
// names a writer writes.
#pragma once

struct Environment;
struct vrnlp;

// ---- Names
int lp_chg_name(Environment *env, vrnlp *lp, char key, int index, const char *name);
int lp_chg_col_names(Environment *env, vrnlp *lp, int cnt, const int *indices, const char *const *names);
int lp_chg_row_names(Environment *env, vrnlp *lp, int cnt, const int *indices, const char *const *names);
int lp_del_names(Environment *env, vrnlp *lp);
int lp_del_row_names(Environment *env, vrnlp *lp);
int lp_del_col_names(Environment *env, vrnlp *lp);

// The names a writer writes for count objects: the given names (the width
// widened to the longest), or, without names and count > 0, generated names
// letter + 1-based index in a new pointer array and block (both freed by the
// caller) after the warning "Default %-6s names %c1, %c2 ... being created.\n" (word, letter);
// *generated is then 1 and the width at least 1 + the digits of count.  0 or
// 1001.
int lp_prepare_write_names(Environment *env, const char *const *names, int count, char letter, const char *word,
                           const char *const **out_names, char **block, int *width, int *generated);
