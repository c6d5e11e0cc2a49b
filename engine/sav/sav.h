// sav: the face of the sav area, the SAV binary save file: the BER codec
// (ber.h), the element layer (asn1.h), the section writers and readers and the
// whole-file drivers, which the dispatch of the files area calls.
//
// A SAV file is one [APPLICATION 1] element: the header [APPLICATION 2]
// (version 1, the format name, the build text), then [3] objective name, [4]
// LP data, [5] MIP data, [6] quadratic data, [7] indicator constraints, [25]
// basis, [30] piecewise-linear constraints.  Every double is kept bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sav/asn1.h"
#include "sav/ber.h"

struct Environment;
struct IoStream;
struct NameSet;
struct ProblemImage;
struct vrniodevice;
struct vrnlp;

// --- whole files --------------------------------------------------------------
// Writes the problem as a SAV image on an open binary stream.
int sav_write_stream(Environment *env, vrnlp *lp, IoStream *stream);
// The SAV file writer, to a named file or through an I/O device.  Statuses:
// 1422 when the stream cannot be opened (an empty name included), 1562 when
// the final flush fails, those of the problem's preparation and of the
// sections.
int sav_write_file(Environment *env, vrnlp *lp, const char *file_name);
int sav_write_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device);
// 1 when the stream begins with the BER frame of a SAV file, else 0.
int sav_probe_stream(Environment *env, IoStream *stream);
// The SAV version asked for by the environment variable VIRNO_SAVFILE_VERSION.
int sav_version_from_environment();
// Reads a SAV file of the BER form into the problem.
int sav_read_stream(Environment *env, vrnlp *lp, IoStream *stream);
// Reads a SAV file of the older binary form (old_format.cpp) into *out
// (cleared first; filled only on success, nothing left allocated on failure).
// The file name appears in the messages.  1002, 1004, 1235, 1426, 1561, 1001;
// -1560 and -1563 are already printed.
int sav_read_old_format(Environment *env, IoStream *stream, const char *file_name, ProblemImage *out);

// --- name lists and name sets -----------------------------------------------------
// The name list [APPLICATION tag] (19 for a negative tag): count, byte count,
// the names.  The reader hands out fresh pointer and text blocks.
int sav_put_names(SavWriter *w, int32_t count, const char *const *names, int64_t bytes, int tag);
int sav_get_names(SavReader *r, int32_t *count, char ***names, int64_t *bytes, char **store, int tag);
// The saved form of a NameSet, [APPLICATION 20].
int util_write_name_set(SavWriter *w, const NameSet *set);
int util_read_name_set(SavReader *r, NameSet **out);

// --- sections of the problem ----------------------------------------------------
int sav_write_objname_section(SavWriter *w, vrnlp *lp);
int sav_write_lp_section(SavWriter *w, vrnlp *lp);
int sav_write_basis_section(SavWriter *w, vrnlp *lp);
// Reads the objective name into a fresh text (null for none).
int sav_read_objname_section(SavReader *r, char **objname);
int sav_read_lp_section(SavReader *r, vrnlp *lp);
int sav_read_basis_section(SavReader *r, vrnlp *lp);

// --- sections of the MIP side and of the other areas ----------------------------
int sav_write_mip_section(Environment *env, SavWriter *w, vrnlp *lp);
int sav_read_mip_section(Environment *env, SavReader *r, vrnlp *lp);
int sav_put_user_cuts(SavWriter *w, vrnlp *lp);
int sav_put_lazy_constraints(SavWriter *w, vrnlp *lp);
int sav_get_user_cuts(SavReader *r, vrnlp *lp);
int sav_get_lazy_constraints(SavReader *r, vrnlp *lp);
int sav_read_mip_starts(SavReader *r, vrnlp *lp);
// The item reader of the starts' SEQUENCE: one [APPLICATION 26] gathered into
// the reader's start list (user).
int sav_read_mip_start_entry(SavReader *r, int64_t item, void *user);
// The problem's MIP starts as [APPLICATION 27]; nothing without starts.
int sav_put_mip_starts(SavWriter *w, vrnlp *lp);
int qp_sav_write_quadratic(SavWriter *w, vrnlp *lp);
int qp_sav_read_quadratic(SavReader *r, vrnlp *lp);
// The indicator section [7]: from the general-constraint store when it holds
// indicators, else from the problem's indicator set (a presolved problem's).
int mip_write_indicator_section(SavWriter *w, vrnlp *lp);
int mip_write_indicator_section_from_store(SavWriter *w, vrnlp *lp);
int mip_write_indicator_section_from_set(SavWriter *w, vrnlp *lp);
int mip_read_indicator_section(SavReader *r, vrnlp *lp);
int gc_sav_write_pwl_section(SavWriter *w, vrnlp *lp);
int gc_sav_read_pwl_section(SavReader *r, vrnlp *lp);

// --- the older binary form (old_format.cpp) -------------------------------------------
// The reader state: the stream, the byte order (swap nonzero: most significant
// byte first) and the name of the file's text encoding.
struct OldSavReader {
  Environment *env;
  IoStream *stream;
  int32_t swap;
  const char *encoding;
};
struct QconstrSet;
struct RowAccumulator;
// Value readers: 0, 1561 (short read or a count the format cannot hold), 1001.
int sav_old_read_int(OldSavReader &r, int32_t *out);
int sav_old_read_int_widened(OldSavReader &r, int64_t *out);
int sav_old_read_uint(OldSavReader &r, int64_t *out);
int sav_old_read_long(OldSavReader &r, void *out);
int sav_old_read_byte(OldSavReader &r, char *out);
int sav_old_read_text(OldSavReader &r, char **out);
int sav_old_read_array(OldSavReader &r, int64_t n, size_t width, size_t least, void **out);
int sav_old_read_doubles(OldSavReader &r, int64_t n, size_t least, double **out);
int sav_old_read_ints(OldSavReader &r, int64_t n, size_t least, int32_t **out);
int sav_old_read_bytes(OldSavReader &r, int64_t n, size_t least, char **out);
int sav_old_read_ints_widened(OldSavReader &r, int64_t n, size_t least, int64_t **out);
// Text conversion from the file's encoding into UTF-8 (1235, 1001).
int sav_old_convert_text(OldSavReader &r, char **text);
int sav_old_convert_names(OldSavReader &r, int64_t n, const int32_t *offsets, char **store, int64_t *bytes,
                          char **names);
// Composite records.
int util_read_name_set_old(OldSavReader &r, NameSet **out);
int sav_old_read_row_set(OldSavReader &r, RowAccumulator **out);
int sav_old_read_row_set_names(OldSavReader &r, RowAccumulator *acc);
int sav_old_read_qconstrs(OldSavReader &r, int32_t ncols, QconstrSet **out);
