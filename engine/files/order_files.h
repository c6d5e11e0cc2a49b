// order_files: priority-order files (".ord") and solution-pool filter files
// (".flt"), both line files of the kit in linefile.h.
//
// Order file data lines: columns 2-3 hold "UP", "DN" (any case) or a blank for
// no direction, the column name starts at column 5 or later, then the
// priority.  Filter files: a line "DIVFILTER name lower upper" or "RNGFILTER
// name lower upper" opens a filter, the entry lines after it give a column
// name and its coefficient (range) or weight and reference value (diversity);
// "-inf" and "inf" stand for no limit.
#pragma once

#include <cstdint>

struct Environment;
struct IoStream;
struct vrniodevice;
struct vrnlp;

// Reads an order for ncols columns named colnames into indices, priorities and
// directions (ncols entries each); *count gets the entries read, also on a
// failure.  1004, 1219 without names, 1003, -1441, -3012, -3006, -1463 and
// the conversion failures (printed).
int io_read_order_stream(Environment *env, IoStream *stream, int ncols, const char *const *colnames, int *count,
                         int *indices, int *priorities, int *directions);
// Body of ordread on a named file (".ord" tried) and of VRNEordread on a buffer.
int io_ordread_file(Environment *env, const char *file_name, int ncols, const char *const *colnames, int *count,
                    int *indices, int *priorities, int *directions);
int io_ordread_buffer(Environment *env, const char *buffer, int64_t size, int ncols, const char *const *colnames,
                      int *count, int *indices, int *priorities, int *directions);
// Body of readcopyorder: the file replaces the problem's order; a failed read
// leaves it as it was.
int io_readcopy_order_file(Environment *env, vrnlp *lp, const char *file_name);
int io_readcopy_order_buffer(Environment *env, vrnlp *lp, const char *buffer, int64_t size);
// Body of ordwrite: the problem's order, or the one the order-type parameter
// generates; 3003 for a problem that is not mixed-integer, 3016 without one.
int io_ordwrite_file(Environment *env, vrnlp *lp, const char *file_name);
int io_ordwrite_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device);

// Reads a filter file; on success the problem's pool filters are those of the
// file.  A failed read changes nothing.
int io_read_filter_stream(Environment *env, vrnlp *lp, IoStream *stream);
// Body of readcopysolnpoolfilters (".flt" tried) and its buffer form.
int io_readcopy_filters_file(Environment *env, vrnlp *lp, const char *file_name);
int io_readcopy_filters_buffer(Environment *env, vrnlp *lp, const char *buffer, int64_t size);
// Body of fltwrite: every pool filter of the problem (header and ENDATA
// without any); 3003 for a problem that is not mixed-integer.
int io_fltwrite_file(Environment *env, vrnlp *lp, const char *file_name);
int io_fltwrite_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device);
