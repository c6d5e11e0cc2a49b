// annotate: the annotation stores of a problem.
//
// A named annotation holds one value per object of a kind (0 the objective,
// 1 columns, 2 rows, 3 SOS sets, 4 indicator constraints, 5 quadratic
// constraints) and a default for every object without a stored value.  A
// problem holds two stores, one of int64 ("long") and one of double
// annotations, each created with its first annotation.  The values of a kind
// are kept for objects 0..length-1; objects beyond read as the default.  The
// problem's object deletions keep the values in step (problem/model/services.h, the annotation upkeep).
//
// The callers (the API rows) have tested the problem, the kind, counts,
// pointers and the annotation index; the bodies rely on it.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

enum : int {
  ANNO_KIND_OBJ = 0,
  ANNO_KIND_COL = 1,
  ANNO_KIND_ROW = 2,
  ANNO_KIND_SOS = 3,
  ANNO_KIND_IND = 4,
  ANNO_KIND_QC = 5,
  ANNO_KIND_COUNT = 6
};
enum : int { ANNO_TYPE_LONG = 1, ANNO_TYPE_DOUBLE = 2 };

// The values of one kind.
struct AnnotationValues {
  int32_t capacity;  // entries of values
  int32_t length;    // objects 0..length-1 hold stored values
  void *values;      // [capacity] int64_t or double, or null
};

// One annotation; its name lives in the same block, behind the record.
struct Annotation {
  const char *name;                          // the name (UTF-8), inside the block
  int32_t type;                              // ANNO_TYPE_*
  union {
    int64_t l;
    double d;
  } defval;                                  // value of every object without a stored one
  AnnotationValues kinds[ANNO_KIND_COUNT];   // stored values per kind
};

struct AnnotationStore {
  int32_t capacity;           // slots of annotations
  int32_t count;              // annotations held
  Annotation **annotations;   // [capacity] in creation order
};

// Bodies of the annotation operations (long and double forms).  A new
// annotation's name may hold no control character (1236); with data checking
// on, none of its type may have the name already (1222).
int io_new_long_annotation(Environment *env, vrnlp *lp, const char *name, int64_t defval);
int io_new_dbl_annotation(Environment *env, vrnlp *lp, const char *name, double defval);
int io_del_long_annotation(Environment *env, vrnlp *lp, int index);
int io_del_dbl_annotation(Environment *env, vrnlp *lp, int index);
int io_del_long_annotations(Environment *env, vrnlp *lp, int begin, int end);
int io_del_dbl_annotations(Environment *env, vrnlp *lp, int begin, int end);
int io_num_long_annotations(Environment *env, vrnlp *lp);
int io_num_dbl_annotations(Environment *env, vrnlp *lp);
// 0, or 1210 with *index -1 when no annotation has the name (of equal names
// the later one is found).
int io_find_long_annotation(Environment *env, vrnlp *lp, const char *name, int *index);
int io_find_dbl_annotation(Environment *env, vrnlp *lp, const char *name, int *index);
// The name into buffer (space bytes): 0 with the surplus space - bytes, or
// 1207 with a negative surplus when it does not fit (cut, terminated).
int io_get_long_annotation_name(Environment *env, vrnlp *lp, int index, char *buffer, int64_t space,
                                int64_t *surplus);
int io_get_dbl_annotation_name(Environment *env, vrnlp *lp, int index, char *buffer, int64_t space,
                               int64_t *surplus);
int io_get_long_annotation_defval(Environment *env, vrnlp *lp, int index, long long *defval);
int io_get_dbl_annotation_defval(Environment *env, vrnlp *lp, int index, double *defval);
// Sets the values of count objects of the kind; 1200 (nothing changed) for an
// object index outside the kind's objects, 1001.
int io_set_long_annotation_values(Environment *env, vrnlp *lp, int index, int kind, int count, const int *objects,
                                  const long long *values);
int io_set_dbl_annotation_values(Environment *env, vrnlp *lp, int index, int kind, int count, const int *objects,
                                 const double *values);
// Values of objects begin..end of the kind; 1200 after the range message.
int io_get_long_annotation_values(Environment *env, vrnlp *lp, int index, int kind, long long *values, int begin,
                                  int end);
int io_get_dbl_annotation_values(Environment *env, vrnlp *lp, int index, int kind, double *values, int begin,
                                 int end);
// Number of objects of the kind in the problem.
int io_annotation_object_count(Environment *env, vrnlp *lp, int kind);

// Upkeep (store may be null).
void io_delete_annotation_values(AnnotationStore *store, int kind, int begin, int end);
void io_compact_annotation_values(AnnotationStore *store, int kind, const int *new_index);
void io_free_annotation_store(Environment *env, AnnotationStore **store_p);
