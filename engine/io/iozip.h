// iozip: gzip (zlib) and bzip2 (libbzip2) devices of the stream layer.
//
// Files by name (read and written), data in a caller's memory buffer (read) and
// compression onto a caller's vrniodevice (written).  Every device is an IoStream
// whose nine slots come from its template, followed by the device's own state.
#pragma once

#include <cstdint>

#include "io/stream.h"

struct Allocator;

// gzip file: the name with "", ".gz", ".GZ", ".z", ".Z" appended; reading also
// accepts uncompressed files.  0; 1423 (mode "r...") or 1422; 1001.
int io_dev_open_gzip_file(Allocator *a, const char *name, const char *mode, int64_t buffer_size,
                          IoStream **out);
// Data in memory read as the gzip file reader reads a file: gzip members one
// after the other, any other data unchanged.  0; 1426 (gzip data whose first
// block does not decode); 1001.
int io_dev_open_gzip_memory(Allocator *a, const void *data, int64_t length, int64_t buffer_size,
                            IoStream **out);
// gzip compression onto a caller's device (writing only).  0; 1003 buffer size
// below 1; 1004 no device; 1811 not writing; 1422 the compressor cannot start; 1001.
int io_dev_open_gzip_writer(Allocator *a, vrniodevice *dev, int64_t buffer_size, IoStream **out,
                            int32_t compress_buffer_size, int32_t writing);

// The kind of compressed data the buffer holds by its first bytes:
// IO_COMPRESS_BZIP2, IO_COMPRESS_GZIP, else IO_COMPRESS_NONE.
int32_t io_memory_compression(const void *data, int64_t length);

// bzip2 file: the name with "", ".bz2", ".BZ2" appended; every stream of the
// file is read.  0; 1423 (no name opens, or the data is not bzip2) or 1422;
// 1426 (bzip2 data whose first block does not decode); 1001.
int io_dev_open_bzip2_file(Allocator *a, const char *name, const char *mode, int64_t buffer_size,
                           IoStream **out);
// bzip2 data in memory, every stream of it.  0; 1001; 1423 (not bzip2); 1426
// (bzip2 data whose first block does not decode).
int io_dev_open_bzip2_memory(Allocator *a, const void *data, int64_t length, int64_t buffer_size,
                             IoStream **out);
// bzip2 compression onto a caller's device (writing only); statuses as for gzip.
int io_dev_open_bzip2_writer(Allocator *a, vrniodevice *dev, int64_t buffer_size, IoStream **out,
                             int32_t compress_buffer_size, int32_t writing);

// Where the gzip or bzip2 data of a file stops decoding, for the message of a
// read that failed: decodes the file as its reader does (every member or
// stream; what follows the last one and begins no other is ignored) and gives
// IO_COMPRESS_GZIP or IO_COMPRESS_BZIP2 with *at the number of bytes of the
// file the decoder had taken when it failed (the damaged byte is the last of
// them) and *cut_short 1 when the data ended inside a member or stream (*at
// is then the file's length).  IO_COMPRESS_NONE when the file is not of
// either kind, decodes whole, or cannot be read (nothing stored then).
int32_t io_zip_find_damage(Allocator *a, const char *name, int64_t *at, int32_t *cut_short);
