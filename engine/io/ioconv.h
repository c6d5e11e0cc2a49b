// ioconv: character converters, the conversions at the API boundary and the
// byte length of 16-bit and 32-bit texts.
//
// The engine keeps every text in UTF-8, normalized to Unicode form C.  Text that
// crosses the callable library's boundary is in the API encoding of the
// environment (env->converter, default "ISO-8859-1"); this unit converts caller
// strings and name arrays into the internal form and internal strings back into
// caller buffers with the space check and surplus of the getters.  A converter is
// ASCII-transparent when it maps the bytes 0..127 to themselves; then 7-bit text
// passes every conversion unchanged and without allocation.
//
// Status codes: 0; 1001 out of memory; 1207 caller's buffer too small; 1235 a
// conversion failed.
#pragma once

#include <cstddef>
#include <cstdint>

struct Environment;
struct UConverter;

// A character converter: a thin holder of the ICU converter it owns.
struct TextConverter {
  UConverter *cnv;   // the ICU converter
};

// Opens a converter: null, "" or a name beginning with "*" give ICU's default
// (ISO-8859-1 instead when that is US-ASCII); any other name goes to ICU
// unchanged.  *icu_status (may be null) gets ICU's error code (0 or a warning on
// success, positive on failure, when the result is null).
TextConverter *io_open_converter(const char *name, int *icu_status);
void io_close_converter(TextConverter *c);   // null does nothing

// 1 when converting the bytes 0..127 from US-ASCII into the converter's encoding
// gives the same 128 bytes, else 0 (also for null).
int32_t io_converter_is_ascii_transparent(const TextConverter *c);

// Code-unit width of the converter's encoding: 2 for UTF-16 forms, 4 for UTF-32
// forms, 1 otherwise (and for null).
int32_t io_converter_unit_width(const TextConverter *c);

// Largest number of bytes one character takes in the converter's encoding.
int32_t io_converter_max_char_size(const TextConverter *c);

// True when the converter's encoding is UTF-8.
bool io_converter_is_utf8(const TextConverter *c);

// Canonical name of the converter's encoding (null for null).
const char *io_converter_name(const TextConverter *c);

// Names converted from the API encoding.
struct ConvertedNames {
  const char **names;   // name to use per entry: caller's own, converted copy, or null
  char **owned;         // block to free per entry (null where nothing was allocated)
  int64_t converted;    // entries converted so far
};

// One caller string into internal UTF-8.  *out is the caller's string itself when
// the API converter is ASCII-transparent and the string is 7-bit (*owned null);
// else a new block (*out == *owned) that the caller frees with mem_free.  A null
// string gives null and 0.
int io_string_from_api(Environment *env, const char *text, const char **out, char **owned);

// An array of caller names (may be null: 0, record untouched).  Always followed by
// io_free_converted_names, also after a failure.
int io_names_from_api(Environment *env, const char *const *names, int64_t count, ConvertedNames *out);
void io_free_converted_names(Environment *env, ConvertedNames *names);

// An internal string (fetched into a buffer of internal_size bytes with the given
// fetch surplus) into the caller's buffer of size bytes, with a terminator of the
// encoding's unit width.  *surplus (may be null) is size - bytes needed; 1207 when
// negative.
int io_string_to_api(Environment *env, char *buf, int64_t size, int64_t *surplus, const char *internal,
                     int64_t internal_size, int64_t fetch_surplus);

// A range of internal names (pointers into internal_store of internal_store_size
// bytes, fetched with fetch_surplus) into the caller's store; the caller's
// pointers are set even when the store is too small (1207, negative surplus).
int io_names_to_api(Environment *env, char **name_ptrs, char *store, int64_t store_size, int64_t *surplus,
                    char *const *internal_names, int64_t count, const char *internal_store,
                    int64_t internal_store_size, int64_t fetch_surplus);

// Largest buffer io_message_to_api works in, and the size of the API's message
// buffers (the default buffer size).
constexpr int64_t IO_MESSAGE_BUFFER_BYTES = 4096;
constexpr int64_t IO_API_MESSAGE_BYTES = 1024;

// Converts a message text (UTF-8, NUL-terminated) in place into the API encoding,
// followed by a terminator of the encoding's unit width.  Nothing is written past
// buf_size bytes (capped at IO_MESSAGE_BUFFER_BYTES); 1235 when a step fails or
// the result does not fit.
int io_message_to_api(Environment *env, char *buf, int64_t buf_size = IO_API_MESSAGE_BYTES);

// The problem name for a file name: the name's bytes read as ISO-8859-1 into a
// new UTF-8 block (*out, freed by the caller with mem_free); a name that does not
// convert is shortened byte by byte.
int io_convert_file_name(Environment *env, const char *file_name, char **out);

// Terminator width of the API encoding (1, 2 or 4); env_check status first.
int io_api_terminator_width(Environment *env, int32_t *width);

// Compression kind from a file name's suffix (case-insensitive): ".bz2" (name
// longer than 4 bytes) 3; ".gz" (at least 4 bytes) or ".z" (at least 3) 2; else 1.
// *length and *suffix_length (may be null) get the name's length and the suffix's.
int32_t io_compression_from_name(const char *name, int64_t *length, int64_t *suffix_length);

// Encodes one UTF-8 character of text (avail bytes available) into out (at least
// 32 bytes) in the converter's encoding.  *consumed gets the UTF-8 length,
// *produced (may be null) the bytes written to out; a character the encoding
// lacks sets *unmappable and is not an error.
int io_encode_utf8_char(TextConverter *c, const char *text, int32_t avail, char *out, int32_t *consumed,
                        int32_t *unmappable, int32_t *produced);

int64_t io_utf8_char_count(const char *text);         // characters of a UTF-8 text
int32_t io_is_ascii_prefix(const char *text, int64_t n);  // first n bytes (to a NUL) all < 0x80
int32_t io_is_ascii_text(const char *text);           // null or all bytes < 0x80

// Converts a UTF-8 text into an encoding (the converter, or the default one),
// with "%XX" escapes standing for raw bytes when escapes is set.  Either result
// pointer may be null (that result is then not kept); results are freed with
// mem_free on the environment's allocator.
int io_decode_escaped_text(Environment *env, TextConverter *c, int32_t escapes, const char *text,
                           int32_t length, char **encoded, int32_t *encoded_length, char **utf8,
                           int32_t *utf8_length);

// Converts bytes in a named encoding into a new NUL-terminated UTF-8 buffer.
int io_convert_to_utf8(Environment *env, const char *encoding, const char *bytes, int32_t length,
                       char **out, int32_t *out_length);

// Length in bytes up to the first all-zero unit of a 16-bit or 32-bit text.
size_t util_text16_bytes(const void *text);
size_t util_text32_bytes(const void *text);
