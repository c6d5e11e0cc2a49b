// benders: the services of Benders decomposition that the MIP search calls
// (the annotation files declare the partition check they call themselves).
// Until the decomposition is built their answers are the neutral ones of benders/neutral.cpp: no problem is a Benders master, the
// Benders heuristic finds nothing and no partition annotation can be made.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipSearchRecord;

// True when the problem is the master of a Benders decomposition.
int bd_is_master_problem(const vrnlp *lp);
// Heuristic 36: the Benders heuristic; *found and *objective tell what it found.
int bd_run_heuristic(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *aux_problem, MipHolder *holder,
                     MipSearchRecord *search, int thread_slot, int *found, double *objective);
// The transformed sizes of the MIP object of the problem a Benders master was
// made from; -1 each when there is none.
void bd_source_transformed_sizes(const vrnlp *lp, int *rows, int *columns, int64_t *nonzeros);
// Frees the Benders work record of a search record; nulls it.
void bd_free_search_data(Environment *env, void **record_p);
