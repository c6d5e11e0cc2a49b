// iodev: the I/O device interface and the plain devices.
//
// A device is a record of nine operations through which bytes reach a
// destination or come from a source.  Callers build devices of their own (or get
// one from the public device functions iodev_*) and hand them to the writers;
// inside the engine every IoStream begins with the same nine slots filled from
// one of the device templates here (plain file, FILE handle, memory reader,
// string sink, delegating device) or in iozip (gzip and bzip2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "io/stream.h"

struct Allocator;

#ifndef VRNIODEVICE_DEFINED
#define VRNIODEVICE_DEFINED
// The public device record: nine operations, each receiving the device record
// itself as its last argument; a null slot is an operation not available.
typedef struct vrniodevice {
  int (*vrniodev_eof)(struct vrniodevice *dev);       // nonzero at the end of the data
  int (*vrniodev_error)(struct vrniodevice *dev);     // nonzero after an error
  int (*vrniodev_rewind)(struct vrniodevice *dev);    // 0 when back at the start
  int (*vrniodev_flush)(struct vrniodevice *dev);     // 0 on success
  int (*vrniodev_close)(struct vrniodevice *dev);     // 0 on success
  int (*vrniodev_putc)(int c, struct vrniodevice *dev);            // -1 on failure
  int (*vrniodev_puts)(const char *text, struct vrniodevice *dev);  // -1 on failure
  size_t (*vrniodev_read)(void *buf, size_t len, struct vrniodevice *dev);  // bytes read
  size_t (*vrniodev_write)(const void *data, size_t len, struct vrniodevice *dev);  // bytes written
} vrniodevice;
typedef vrniodevice VRNIODEVICE;
#endif

// Kinds of public devices.
enum : int32_t {
  IODEV_KIND_HANDLE = 0,        // caller's FILE handle
  IODEV_KIND_FILE = 1,          // file opened by the device
  IODEV_KIND_MEMORY_WRITER = 2, // growing buffer of its own
  IODEV_KIND_MEMORY_READER = 3  // caller's buffer
};

// The record behind the public device functions.
struct PublicIoDevice {
  vrniodevice ops;        // the nine slots
  void *handle;           // FILE* (handle and file kinds) or the data (memory reader)
  unsigned char *wbuf;    // buffer of the memory writer
  int64_t pos;            // read position (reader) or bytes held (writer)
  int64_t len;            // length of the reader's data or capacity of the writer's buffer
  int32_t error;          // 0 or 1001
  int32_t kind;           // IODEV_KIND_*
};

// Mode bits of the public open functions: exactly one of them.
enum : int { IODEV_MODE_READ = 1, IODEV_MODE_WRITE = 2 };

// Public device functions (bodies of VRNEiodevice*): no environment, the status
// is returned unprinted.  Devices come from the process-wide default allocator.
int iodev_open_stream(FILE *fp, int mode, vrniodevice **out);             // 1003, 1001
int iodev_open_file(const char *name, int mode, vrniodevice **out);       // 1003, 1422/1423, 1001
int iodev_open_memory(const void *buf, uint64_t length, int mode, vrniodevice **out);  // 1003, 1001
uint64_t iodev_memory_length(vrniodevice *dev);   // reader's length or writer's bytes; else 0
void *iodev_memory_data(vrniodevice *dev);        // reader's data or writer's buffer; else null
int iodev_close(vrniodevice **dev_p);             // 0; closes, frees and nulls

// Creates a stream record of record_size bytes (at least sizeof(IoStream)),
// zeroed, with the template's slots, the kind and family and a device buffer of
// buffer_size bytes (at least 1).  0 or 1001 (*out null).
int io_dev_alloc_stream(Allocator *a, size_t record_size, const IoDeviceOps *ops, int32_t target_kind,
                        int32_t family, int64_t buffer_size, IoStream **out);

// Frees a stream record made by io_dev_alloc_stream and its device buffer; nulls *s_p.
void io_dev_free_stream(Allocator *a, IoStream **s_p);

// Creators of the plain stream devices: 0, 1001, and as noted.
int io_dev_open_file(Allocator *a, const char *name, const char *mode, int64_t buffer_size,
                     IoStream **out);   // 1423 (mode "r...") or 1422 when fopen fails
int io_dev_open_handle(Allocator *a, FILE *fp, int64_t buffer_size, IoStream **out);
int io_dev_open_memory(Allocator *a, const void *data, int64_t length, int64_t buffer_size, IoStream **out);
int io_dev_open_function(Allocator *a, IoStringFunc func, void *handle, int64_t buffer_size, IoStream **out);
int io_dev_open_delegate(Allocator *a, vrniodevice *dev, int64_t buffer_size, IoStream **out);  // 1004

// The FILE handle of a plain file or handle stream, else null.
FILE *io_dev_file_handle(const IoStream *s);

// True when s is a string sink holding that function and handle.
bool io_dev_function_matches(const IoStream *s, IoStringFunc func, void *handle);
