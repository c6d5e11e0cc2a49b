// stream: the I/O stream through which every file, memory buffer, caller's string
// function and caller's device is read or written.
//
// A stream is opened on one of five targets (file name, FILE handle, memory
// buffer, string function, caller's vrniodevice), picks the device that serves it
// (plain, gzip or bzip2; chosen by the caller, by the name's suffix when writing
// or by probing when reading) and converts text between a named encoding and the
// engine's internal form, UTF-8 in normalization form C.  Text is read by lines,
// up to a delimiter or by characters; binary items are read and written raw.
//
// The first error a stream meets is kept (an error code, |status| >= 1000, is
// never replaced) and returned again by io_close_stream.  A stream belongs to one
// thread at a time; the layer keeps no global state and takes no locks.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct Allocator;
struct Environment;
struct TextConverter;
struct IoStream;
struct vrniodevice;

// Caller's string function: receives its handle and each text written.
typedef void (*IoStringFunc)(void *handle, const char *text);

// Encoding name that opens a stream without any character conversion.
#define IO_NO_ENCODING "no_encoding"

// Compression kinds (argument of io_open_stream).
enum : int32_t {
  IO_COMPRESS_NONE = 1,   // plain bytes
  IO_COMPRESS_GZIP = 2,   // gzip (reading also accepts plain data, passed unchanged)
  IO_COMPRESS_BZIP2 = 3,  // bzip2
  IO_COMPRESS_AUTO = 4    // by the name's suffix when writing, by probing when reading
};

// Target kinds of a stream.
enum : int32_t {
  IO_TARGET_DEVICE_WRITER = 0,  // compressed writer onto a caller's device
  IO_TARGET_FILE_NAME = 1,      // file opened by name (owned)
  IO_TARGET_FILE_HANDLE = 2,    // caller's FILE handle (not owned)
  IO_TARGET_MEMORY = 3,         // caller's memory buffer (read)
  IO_TARGET_FUNCTION = 4,       // caller's string function
  IO_TARGET_DEVICE = 5          // caller's vrniodevice
};

// Device families.
enum : int32_t { IO_FAMILY_WRITER = 0, IO_FAMILY_PLAIN = 1, IO_FAMILY_GZIP = 2, IO_FAMILY_BZIP2 = 3 };

// Buffer sizes of a stream.
constexpr int64_t IO_RAW_BUFFER_BYTES = 4096;          // raw bytes awaiting conversion
constexpr int64_t IO_TEXT_BUFFER_BYTES = 98304;        // converted UTF-8 text
constexpr int64_t IO_U16_CONVERT_UNITS = 8192;         // UTF-16 conversion target
constexpr int64_t IO_U16_NORMAL_UNITS = 24576;         // UTF-16 normalization target
constexpr int64_t IO_SMALL_DEVICE_BUFFER = 6144;       // FILE handle, memory buffer, string function
constexpr int64_t IO_LARGE_DEVICE_BUFFER = 1048576;    // file name, caller's device

// The nine device operations, in the slot order of vrniodevice.  Every operation
// receives the stream itself as its device; close receives the allocator and the
// address of the caller's stream pointer, releases the device, frees the record
// and nulls the pointer.  A null slot is an operation the device does not have.
struct IoDeviceOps {
  int (*eof)(IoStream *s);                                   // nonzero at the end of the data
  int (*error)(IoStream *s);                                 // nonzero after an error
  int (*rewind)(IoStream *s);                                // 0 when back at the start
  int (*flush)(IoStream *s);                                 // 0 on success
  int (*close)(Allocator *a, IoStream **s_p);                // 0 or a status
  int (*putc)(int c, IoStream *s);                           // -1 on failure
  int (*puts)(const char *text, IoStream *s);                // -1 on failure
  size_t (*read)(void *buf, size_t len, IoStream *s);        // bytes read, 0 at the end
  size_t (*write)(const void *data, size_t len, IoStream *s);  // bytes written
};

// The stream record.  Devices allocate a larger record that begins with this one
// and holds their own state behind it.
struct IoStream {
  IoDeviceOps ops;              // device operations copied from the device's template
  int32_t target_kind;          // IO_TARGET_*
  int32_t family;               // IO_FAMILY_*
  unsigned char *raw;           // raw input bytes taken from the device buffer, not yet converted
  int64_t raw_count;            // bytes held in raw (at most IO_RAW_BUFFER_BYTES)
  char *cursor;                 // next unread converted byte
  int64_t avail;                // converted bytes available at the cursor
  int64_t capacity;             // room left from the cursor
  char *text;                   // base of the converted-text buffer (IO_TEXT_BUFFER_BYTES)
  TextConverter *converter;     // character converter, or null for raw bytes
  int32_t ascii_transparent;    // converter maps the 128 ASCII codes to themselves
  char16_t *u16_convert;        // UTF-16 conversion target (IO_U16_CONVERT_UNITS)
  char16_t *u16_normal;         // UTF-16 normalization target (IO_U16_NORMAL_UNITS)
  int64_t u16_held;             // UTF-16 units at the start of u16_convert held back for the
                                // next conversion (the text after the last NFC boundary)
  int32_t first_error;          // first status kept by the keep-first rule
  unsigned char *dev_buf;       // device buffer
  int64_t dev_pos;              // read position in dev_buf
  int64_t dev_fill;             // bytes held in dev_buf
  int64_t dev_size;             // size of dev_buf
  Allocator *allocator;         // allocator the stream was opened with
};

// Opens a stream on the first target given, in this priority: FILE handle, memory
// buffer (with memory_length; always read), string function (with func_handle;
// always written), caller's device (written when mode begins with "w"), file name
// (read when mode begins with "r"; mode is passed to the open call unchanged).
// encoding: IO_NO_ENCODING (or any name beginning with it) for no conversion; null,
// "" or a name beginning with "*" for the platform default (ISO-8859-1 when that is
// US-ASCII); any other name is an ICU converter name ("UTF-8", "ISO-8859-1", ...).
// default_ext (or null): appended to a name that cannot be opened for reading.
// compression: IO_COMPRESS_*.  The allocator may be null (the environment's is
// used); the environment may be null (no messages, no hidden parameters).
// Statuses: 0; 1001; 1003 no target; 1004; 1235 unknown encoding; 1422 cannot open
// for writing; 1423 cannot open for reading (-1423 when the environment was given
// and the message was printed on its error channel); 1426; 1811.  *out is the
// stream or null.
int io_open_stream(Allocator *a, Environment *env, const char *file_name, const void *memory,
                   FILE *fp, IoStringFunc func, vrniodevice *device, const char *mode,
                   const char *default_ext, int64_t memory_length, void *func_handle,
                   const char *encoding, int32_t compression, IoStream **out);

// The line of a failed read of the named file that says what is wrong with
// it, on the environment's error channel: for 1426 (either sign) a path that
// is a directory or no regular file, or gzip or bzip2 data damaged (with the
// byte at which its decoding fails) or cut short; for 1424 a file compressed in
// a way no reader takes (xz, zstd, lz4, lzip, compress, zip, 7z, lzma; gzip
// and bzip2 are read) or a format that
// neither the name nor the first bytes tell.  Returns the status negated when
// the line was printed, else as given (nothing found to say, another status,
// or no environment or name).
int io_report_read_failure(Environment *env, const char *file_name, int status);

// Releases the stream and nulls *s_p.  Returns the kept first error when it is an
// error code, else the device close's status; 0 for a null address or stream.
int io_close_stream(Allocator *a, IoStream **s_p);

// Reads one line (through the line feed, which stays in the text) into buf of
// size bytes, NUL-terminated; *stored gets the bytes stored (0 at the end of the
// data).  A longer line comes in pieces; a UTF-8 character is never split.
int io_stream_read_line(char *buf, int64_t size, int64_t *stored, IoStream *s);

// As io_stream_read_line with the given delimiter byte, or -1 to fill the buffer.
int io_stream_read_until(char *buf, int64_t size, int64_t *stored, IoStream *s, int32_t delim);

// Reads one character: *code_point is its Unicode value, -1 at the end of data
// (without a converter: one byte, or the value of one UTF-8 sequence).
int io_stream_getc(IoStream *s, int32_t *code_point);

// Binary read of count items of item_size bytes; returns the whole items read.
size_t io_stream_read_items(void *buf, size_t item_size, size_t count, IoStream *s);

// Binary write; returns the whole items written.
size_t io_stream_write_items(const void *data, size_t item_size, size_t count, IoStream *s);

// Writes a NUL-terminated UTF-8 text through the converter.  a may be null (the
// stream's allocator is used).  1426 on a write error, 1235 on a conversion error.
int io_stream_puts(Allocator *a, const char *text, IoStream *s);

// Writes the character (a Unicode code point) count times.
int io_stream_putc(IoStream *s, uint32_t code_point, int32_t count);

// printf-style formatted write (at most 1,023 bytes of formatted text).
int io_stream_printf(Allocator *a, IoStream *s, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int io_stream_vprintf(Allocator *a, IoStream *s, const char *format, va_list args);

// Writes a number formatted by io_format_double (format without "%": ".17g",
// "-.17g", ".6g", ...).  Non-finite values give 1650 while the environment's
// data-check parameter is nonzero.  The _plain form never gives 1650 (env may be
// null; only its allocator is used).
int io_stream_put_double(Environment *env, IoStream *s, const char *format, double value);
int io_stream_put_double_plain(Environment *env, IoStream *s, const char *format, double value);

// Gives a stream opened with IO_NO_ENCODING its converter; bytes already buffered
// but not consumed are converted with it.  1003 when refused, 1235 unknown name.
int io_stream_set_encoding(IoStream *s, const char *encoding);

int io_stream_rewind(IoStream *s);                    // back to the start; 1426 on failure
int io_stream_flush(IoStream *s);                     // flushes the device; 1426 on failure
int io_stream_at_end(IoStream *s, int32_t *flag);     // end-of-data test
int io_stream_check_error(IoStream *s, int32_t *flag);  // device error test (1426 when set)

// The converter's canonical name, or null without a converter.
const char *io_stream_encoding_name(IoStream *s);

// True when the stream is a plain stream over that FILE handle (used to find file
// destinations and the standard output).
bool io_stream_uses_file(const IoStream *s, FILE *fp);

// True when the stream is the string sink of that function and handle.
bool io_stream_uses_function(const IoStream *s, IoStringFunc func, void *handle);

// Applies the keep-first rule to status; returns status.
int io_stream_set_error(IoStream *s, int status);

int32_t io_stream_is_ascii_transparent(const IoStream *s);
TextConverter *io_stream_converter(const IoStream *s);
