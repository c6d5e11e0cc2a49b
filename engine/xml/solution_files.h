// solution_files: solution, solution-pool and MIP-start XML files.
//
// One format carries the current solution of a problem, the solutions of the
// pool and the MIP starts.  A single solution is one VIRNOSolution element; all
// pool solutions and every MIP-start file sit under a VIRNOSolutions root, one
// VIRNOSolution each.  A solution holds header, quality, linearConstraints,
// quadraticConstraints, indicatorConstraints and variables; a MIP start a
// header and variables.  The write level (VRN_PARAM_WRITELEVEL; 0 is written
// as 1 for solutions, as 2 for MIP starts) filters the children: 2 the discrete
// columns, 3 the nonzero columns and the rows with a nonzero dual, 4 both
// (nonzero means a magnitude above 2^-52 for values, at least 2^-52 for duals).
//
// The readers take back the first VIRNOSolution of a solution file (name or
// index, status, value/slack and reducedCost/dual of each variable and
// constraint) and every VIRNOSolution of a MIP-start file.  They parse with
// expat's safe defaults: no external entities, no DTD loading, its expansion
// limits on.
#pragma once

#include <cstdint>

struct Environment;
struct IoStream;
struct vrniodevice;
struct vrnlp;

// The write levels.
enum : int {
  XML_WRITELEVEL_AUTO = 0,
  XML_WRITELEVEL_ALLVARS = 1,
  XML_WRITELEVEL_DISCRETEVARS = 2,
  XML_WRITELEVEL_NONZEROVARS = 3,
  XML_WRITELEVEL_NONZERODISCRETEVARS = 4
};

// The filter threshold of the write levels, 2^-52.
constexpr double XML_ZERO_FILTER = 2.220446049250313e-16;

// --- writers (every form needs the file name: for a device it chooses the
// compression) ---------------------------------------------------------------
// One VIRNOSolution: index -1 the current solution (the incumbent of a MIP),
// index >= 0 that pool solution; x (or null) a vector over the columns to
// write instead.  1217 without solution, incumbent or x; 1200 for an index not
// below the pool's count; writer and service statuses.
int xml_write_solution(Environment *env, vrnlp *lp, const char *file_name, const double *x, int index);
int xml_write_solution_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device,
                              const double *x, int index);
// One VIRNOSolution for the vector x with index -2 (no pool range test, no MIP
// node and iteration counts).
int xml_write_given_solution(Environment *env, vrnlp *lp, const char *file_name, const double *x);
// VIRNOSolutions with the current solution first, then pool solutions 0 .. n-1.
int xml_write_all_solutions(Environment *env, vrnlp *lp, const char *file_name);
int xml_write_all_solutions_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device);
// VIRNOSolutions with MIP starts begin .. end (none when end < begin).  3020
// without a MIP-start store; 1200 for a range outside the starts.
int xml_write_mip_starts(Environment *env, vrnlp *lp, const char *file_name, int begin, int end);
int xml_write_mip_starts_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device,
                                int begin, int end);

// --- readers -------------------------------------------------------------------
// Reads the first VIRNOSolution of the stream for a problem of ncols columns
// and nrows rows (names or null).  Each out-array is allocated from the
// environment's allocator and handed out, or left untouched (the caller
// presets null) when nothing of its kind was read.  Statuses go out (both
// arrays together) only when every element read carried one; at write level 3
// or 4 (taken from the header) statuses, slacks and reduced costs stay home.
// 1002, 1003, 1004, 1001, -1425 (malformed XML, printed with its line),
// -1434/-1435 (a number, printed), -1551 (a status marker, printed), 1426.
// The first failure is the result; nothing is handed out then.
int xml_read_solution(Environment *env, IoStream *stream, int ncols, int nrows, const char *const *colnames,
                      const char *const *rownames, int **cstat, int **rstat, double **x, double **slack,
                      double **dj, double **pi);

// Reads every VIRNOSolution of the stream as a MIP start: *nstarts starts with
// *nentries entries; begins, indices, values, efforts and levels are in-out
// arrays of the capacities *start_cap (begins, efforts, levels) and
// *entry_cap (indices, values), grown through the environment's allocator and
// handed back in force also on failure.  *names (count *nnames, freed by the
// caller with *name_buffer) holds one name per start, defaults "m<k>".
// -1425 also for a solution whose first child is not its header ("header
// section is missing").
int xml_read_mip_starts(Environment *env, IoStream *stream, int ncols, const char *const *colnames,
                        int *nstarts, int64_t *nentries, int64_t **begins, int **indices, double **values,
                        int **efforts, int **levels, int *nnames, char ***names, char **name_buffer,
                        int *start_cap, int64_t *entry_cap);
