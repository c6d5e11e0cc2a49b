// lpwrite: the LP file writer.
//
// One routine, lpf_write_stream, writes a problem as an LP file; the entry
// routines fix its arguments.  The writer mode decides which names reach the
// file: 0 the names the problem holds (repaired where the LP format could not
// read them back, unless hidden parameter 1105 is 0), 1 generic names (x1..,
// c1.., obj), 2 generic names with annotated column names (C3(0,Inf)).  The
// writer changes nothing in the problem: repaired, generic and annotated names
// are arrays of its own for the duration of the call.  "End" closes the file
// only after a complete body, so that a failed write never reads as a model.
//
// Statuses: 0; a positive status that the caller reports; a negative status
// already printed on the error channel (-1422 for a file that cannot be opened,
// the negated status of a failed section).
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct vrniodevice;

// The common writer: device null writes the named file, else the caller's
// device with the compression the name's suffix chooses.  mode 0, 1, 2 as
// above; conflict set writes the last row as the commented sum of the
// conflict's equality rows.
int lpf_write_stream(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device, int mode, int conflict);

// Bodies of VRNlpwrite (mode 0) and VRNlprewrite (mode 1), and of the file
// types "LP", "RLP" and "ALP" (mode 2) of the problem writer.
int lpf_write_file(Environment *env, vrnlp *lp, const char *file_name);
int lpf_rewrite_file(Environment *env, vrnlp *lp, const char *file_name);
int lpf_write_annotated_file(Environment *env, vrnlp *lp, const char *file_name);
// The same onto a caller's device (1004 for a null device).
int lpf_write_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device);
int lpf_rewrite_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device);
int lpf_write_annotated_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device);
// The conflict refiner's LP output (mode 0 with the caller's conflict flag).
int lpf_write_conflict_file(Environment *env, vrnlp *lp, const char *file_name, int conflict);
int lpf_write_conflict_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device,
                              int conflict);

// The number text of the LP writer, also for the other text writers: the
// magnitude of value from its shortest correctly rounded digit string of at
// most 15 significant digits, in fixed notation when the decimal exponent e
// (value = 0.d1d2.. x 10^e) lies in -5..15, else as d.ddde+x / d.ddde-x; no
// sign.  A non-finite value is "?" with status 1650 whatever datacheck says
// (no text of the format reads back as it).
// Returns the length (out needs 32 bytes; no terminator written).
int lpf_format_number(char *out, int datacheck, int *status, double value);
// The same with the sign: "-" before a negative value; with sign_column a
// blank before any other value.
int lpf_format_signed_number(char *out, int datacheck, int sign_column, int *status, double value);
