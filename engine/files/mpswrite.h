// mpswrite: the MPS writer and the writer of the dual of a linear program.
//
// The writer always writes a minimisation problem (no OBJSENSE section; the
// objective of a maximisation problem is negated).  Names are written in fields
// of one width (at least 8, the longest name); with short numbers and names of
// at most 8 bytes two entries share a line on the classic fixed columns.
// Rewrite mode writes generic names (x1.., c1.., obj).
#pragma once

struct Environment;
struct IoStream;
struct vrnlp;
struct vrniodevice;

// Bodies of VRNmpswrite and VRNmpsrewrite: the file is opened by name with the
// compression its suffix chooses and the file-encoding parameter.
int mps_write_file(Environment *env, vrnlp *lp, const char *file_name);
int mps_rewrite_file(Environment *env, vrnlp *lp, const char *file_name);
// The same onto a caller's device (the name only chooses the compression).
int mps_write_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device);
int mps_rewrite_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device);
// The common writer: device null writes the named file.
int mps_write_stream(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device, int rewrite);

// Bodies of VRNdualwrite and VRNEdualwritedev: the dual of a continuous linear
// program as an MPS file; *objshift receives the objective shift of the
// columns fixed by their bounds (1004 for a null output).
int mps_write_dual_file(Environment *env, vrnlp *lp, const char *file_name, double *objshift);
int mps_write_dual_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device,
                          double *objshift);
int mps_write_dual_stream(Environment *env, vrnlp *lp, IoStream *stream, double *objshift);
