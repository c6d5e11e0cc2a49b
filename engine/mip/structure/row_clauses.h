// row_clauses: the clause view of the model's long logic rows and the arrays with
// which bound propagation sees the rows.
//
// mip_setup_conflict_graph fills shared slots of the MIP object:
//   - conflict_store: the row-clause pool, one clause per long logic row (a row
//     over binaries of a clause kind with 10 or more nonzeros: covering,
//     partitioning and their complemented forms), with its column index,
//     read-only and shared by all threads without a lock;
//   - conflict_index: per clause the row it came from;
//   - conflict_begin / conflict_target / conflict_value: the column-wise matrix
//     restricted to the rows still propagated by activity;
//   - conflict_row_values: per row the span, max_j |(u_j - l_j) a_ij| (1e20 with
//     an infinite bound); the objective span goes into the MIP object.
//
// Row kinds are the row classes of row_classes.h; the clause kinds are 0, 1, 3,
// 4, 6 and 7 (mask 0xdb).
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct ConflictPool;

constexpr int CLAUSE_ROW_MIN_LENGTH = 10;   // a clause-kind row this long becomes a pool clause
constexpr uint32_t CLAUSE_KIND_MASK = 0xdbu; // kinds 0, 1, 3, 4, 6, 7

// 0, 1001, or the status of the row classification.
int mip_setup_conflict_graph(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search);
void mip_clear_conflict_graph_slots(Environment *env, MipObject *mip);
// 1 when a row of this kind and length is propagated through its activity.
int mip_row_kind_uses_activity(int kind, int64_t nonzeros);
// 1 when a row of this kind and length is a clause of the row-clause pool.
int mip_row_kind_is_long_clause(int kind, int64_t nonzeros);

// Sets the keys of the search record's two cached node-bound slots to -1, so
// that no node takes them as its parent's bounds (a search that starts or
// restarts numbers its nodes anew).
void mip_search_forget_cached_nodes(MipSearchRecord *search);

// Readers of the slots (null / 0 when empty).
ConflictPool *mip_row_clause_pool(const MipObject *mip);
const int32_t *mip_row_clause_rows(const MipObject *mip);
const double *mip_row_spans(const MipObject *mip);
// The activity columns: begin (ncols+1), row index and coefficient per entry;
// false when no restricted copy exists (every row is propagated by activity).
bool mip_activity_columns(const MipObject *mip, const int64_t **begin, const int32_t **rows, const double **values);
