// basisfile: writers of named basis files and basis recovery files, which the
// simplex's basis snapshot calls (bodies in basiswrite.cpp: the text of
// mbasewrite without its default-name notes).
#pragma once

struct Environment;
struct vrnlp;

// Writes the problem's basis (with values when primal superbasics exist) to a
// basis file; a file that cannot be opened prints message 1422 and gives -1422.
int io_write_named_basis_file(Environment *env, vrnlp *lp, const char *filename);
// Writes the basis recovery file; same failure behaviour.
int io_write_recovery_file(Environment *env, vrnlp *lp, const char *filename);
