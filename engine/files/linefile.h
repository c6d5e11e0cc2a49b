// linefile: the kit of the line-oriented text files (priority-order and filter
// files): a first line "NAME ...", data lines, "ENDATA"; read through the MPS
// line and field readers, written with "* ENCODING=" and the converter's name
// on the first line.  Warnings of one read are counted, the first 20 printed,
// then "%lld warnings not printed." with the rest.  Names are found through one
// index of the problem's names sorted in byte order (bisection).
#pragma once

#include <cstdint>

struct Environment;
struct IoStream;
struct vrniodevice;

struct LineFileReader {
  Environment *env = nullptr;    // environment whose channels and counters serve the read
  IoStream *stream = nullptr;    // the input
  char *buf = nullptr;           // [MPS_LINE_BUFFER] the current line
  unsigned char classes[256];    // character classes of the field readers
  int64_t line = 0;              // lines read so far (comment lines included)
  int64_t warnings = 0;          // warnings counted (the field readers' truncations included)
  int status = 0;                // the line reader's failure, if any
  const char *const *names = nullptr;  // names looked up, or null
  int *order = nullptr;          // [count] positions of names sorted in byte order
  int count = 0;                 // names indexed
};

// Allocates the line buffer and the name index; 1001.
int linefile_open(LineFileReader *r, Environment *env, IoStream *stream, const char *const *names, int count);
void linefile_close(LineFileReader *r);
// Next data line into r->buf: 1, or 0 at the end (or after a failure, r->status).
int linefile_next(LineFileReader *r);
// Reads the first line, which must begin with "NAME" (any case); else prints
// 1441 with the line and returns -1441 (or the line reader's status).
int linefile_header(LineFileReader *r);
// A counted warning; the first 20 are printed on the warning channel.
void linefile_warn(LineFileReader *r, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The position of name among the indexed names, -1 when absent.
int linefile_find(const LineFileReader *r, const char *name);
// After the data: the count of warnings not printed, and "Warning: 'ENDATA'
// missing." unless ended (the data ended on a line beginning with ENDATA).
void linefile_finish(LineFileReader *r, bool ended);

// Opens a stream for reading: a named file (default suffix, compression
// probed) or the caller's buffer, in the file-encoding parameter's encoding.
int linefile_open_read(Environment *env, const char *file_name, const char *buffer, int64_t size, bool from_buffer,
                       const char *default_suffix, IoStream **out);
// Opens a stream for writing on the named file or the device (the name then
// chooses the compression), in the file-encoding parameter's encoding; 1421
// for a null or empty name, -1422 (printed) when the file cannot be created.
// On success the encoding line has been written.
int linefile_open_write(Environment *env, const char *file_name, vrniodevice *device, IoStream **out);
