// paramrw: the parameter file.
//
// A parameter file is UTF-8 text (compressed files and memory images are read
// through the stream layer):
//
//   VIRNO Parameter File Version <version>
//   # a '#' outside double quotes starts a comment
//   VRNPARAM_Threads                                 4
//   1017                                             2
//   VRNPARAM_WorkDir                                 "/tmp/with%20blank"
//
// The first non-empty line is the header; every further non-empty line names a
// parameter (number, VRN_PARAM_* or VRNPARAM_* name) and gives its value.  In a
// string, '%' and two hexadecimal digits stand for that byte.  The writer lists
// the non-default parameters in ascending number: public ones by VRNPARAM_*
// name, hidden ones by number; strings are quoted with every control byte, '"',
// '%', 127 and every byte from 128 up written as %xx.
//
// Reading replaces settings all-or-nothing: the file is first read into a
// parameter set (each numeric value tried against the environment), then the
// environment is reset and the set applied; any failure restores the settings
// as they were.  Lines are read in pieces of at most 40039 bytes; a longer line
// is an error (1464), never applied in pieces.
#pragma once

#include <cstdint>

struct Environment;
struct IoStream;
struct ParamSet;
struct vrnchannel;
struct vrniodevice;

// Longest line piece read from a parameter file (bytes, without the NUL).
constexpr int PRM_FILE_LINE_BYTES = 40039;

// Body of VRNwriteparam: writes the non-default parameters; 1421 for a missing
// or empty name, the opener's status (1422), 1001, a line's status (1650 for a
// non-finite double while data checking is on), else the close status.
int prm_write_param_file(Environment *env, const char *name);
// Body of VRNEwriteparam: the same with screen output (1035) and 2055 held at
// their defaults during the write (so neither is written); 1422 is printed with
// the name on the error channel and returned negated.
int prm_write_param_file_e(Environment *env, const char *name);
// Body of VRNEwriteparamdev: writes onto a caller's device, compressed by the
// name's extension; 1004 for a missing device, 1421 for a missing or empty name.
int prm_write_param_dev(Environment *env, const char *name, vrniodevice *device);

// Lists the non-default parameters on a channel, one parameter line each, by
// VRN_PARAM_* (name_choice 0) or VRNPARAM_* (1) name, skipping 1035, 1144 while
// it reads "badmask", and the excluded numbers; 1421 for a missing channel.
int prm_print_nondefault(Environment *env, vrnchannel *channel, int name_choice, int exclusion_count,
                         const int *exclusions);
// One parameter's line on the channel.
int prm_print_param_line(Environment *env, vrnchannel *channel, int number, int name_choice);

// Body of VRNreadcopyparam: replaces the settings by those of the file (every
// parameter it does not name ends at its default; screen output is kept).  On
// failure every setting is as it was before the call.
int prm_read_copy_param(Environment *env, const char *path);
// The same from a memory image of a parameter file (the body of
// VRNEreadcopyparam after the handle checks); the name serves in messages only;
// 1004 for a missing name; a negative length counts as 0.
int prm_read_copy_param_memory(Environment *env, const char *name, const void *buffer, int64_t length);
// Reads the named file into a new set without applying it.
int prm_read_param_file_set(Environment *env, const char *name, ParamSet **out);
// Reads the lines of an open stream into a new set (*out), validating each value;
// on failure *out is null.  Statuses: 1001, 1013, 1028, 1014/1015/1807 from a
// value's trial, -1434, -1464, -1660, -1661 (printed on the error channel).
int prm_read_param_stream(Environment *env, const char *name, IoStream *stream, ParamSet **out);

// 0-15 for a hexadecimal digit of either case, else -1.
int prm_hex_value(int c);
// White space of the file format: tab, newline, vertical tab, form feed,
// carriage return, blank (never a byte of 128 or more).
bool prm_is_space(int c);
