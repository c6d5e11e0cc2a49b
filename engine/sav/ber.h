// ber: a small ASN.1 BER (X.690 Basic Encoding Rules) codec on caller
// callbacks, the ground of the SAV file format.
//
// The encoder appends identifier, length and content octets to a fixed
// 12288-octet buffer and hands it to its write callback in blocks of 4096
// once 8192 octets are pending.  A constructed element is begun with the
// indefinite length octet 0x80; when its header is still buffered at its close
// the definite length is patched in (the contents move by the few length
// octets), otherwise it keeps the indefinite form and ends with 00 00.
//
// The decoder reads the input in blocks of 4096 into a fixed 8192-octet
// buffer.  Every read inside an element takes a limit, the absolute end of the
// enclosing element's contents (-1 for an indefinite one).  Input is outside
// data: tag numbers above 2^31 - 1, length forms above eight octets, ends that
// overflow or lie beyond the enclosing element, primitive elements of the
// indefinite form, backward moves and nesting beyond kBerMaxNesting are refused
// as malformed (BER_TRUNCATED), so that no octet sequence makes a reader loop,
// move back or look beyond what it holds.
//
// The value families (integers of every width and sign, booleans, character
// strings, REAL of both IEEE widths and NULL) append and consume their
// primitive elements through the same objects.  Every operation returns a codec
// status and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct Allocator;

// Codec statuses.
enum : int {
  BER_OK = 0,         // success
  BER_BAD_VALUE = 1,  // well formed, but the value cannot be taken as asked
  BER_NO_MORE = 2,    // the enclosing element's limit is reached (or an end-of-contents was skipped)
  BER_TOO_FEW = 3,    // an array ended before its count of items
  BER_WRONG_TAG = 4,  // class, tag number or form not the one expected
  BER_TRUNCATED = 5,  // the input ends early, or its octets are malformed
  BER_IO_ERROR = 6    // a callback reported failure
};

// Identifier classes.
enum : int { BER_UNIVERSAL = 0, BER_APPLICATION = 1, BER_CONTEXT = 2, BER_PRIVATE = 3 };

// Universal tag numbers the families use.
enum : uint32_t {
  BER_TAG_EOC = 0,
  BER_TAG_BOOLEAN = 1,
  BER_TAG_INTEGER = 2,
  BER_TAG_NULL = 5,
  BER_TAG_REAL = 9,
  BER_TAG_ENUMERATED = 10,
  BER_TAG_UTF8STRING = 12,
  BER_TAG_SEQUENCE = 16
};

constexpr int64_t kBerBlock = 4096;          // octets moved per callback call
constexpr int64_t kBerFlushAt = 8192;        // pending octets that trigger a block write
constexpr int kBerMaxNesting = 64;           // depth of indefinite elements a skip walks

// write(bytes, 1, count, user, error flag out); the return value is ignored.
typedef int64_t (*BerWriteFn)(const void *bytes, size_t size, size_t count, void *user, int *error);
// flush(user): nonzero is a failure.
typedef int (*BerFlushFn)(void *user);
// read(buffer, 1, 4096, user, error flag out, end flag out): octets delivered.
typedef int64_t (*BerReadFn)(void *buffer, size_t size, size_t count, void *user, int *error, int *end);

struct BerEncoder {
  BerWriteFn write;               // write callback
  BerFlushFn flush;               // flush callback
  void *user;                     // the callbacks' user data
  int64_t flushed;                // octets already handed to write
  int64_t pending;                // octets held in buffer
  Allocator *allocator;           // allocator the object came from
  unsigned char buffer[12288];    // pending output; absolute position = flushed + pending
};

struct BerDecoder {
  BerReadFn read;                 // read callback
  void *user;                     // the callback's user data
  int64_t base;                   // absolute input offset of buffer[0]
  int64_t pos;                    // index of the next unread octet
  int64_t fill;                   // valid octets in buffer
  int at_eof;                     // the callback reported the end of the input
  Allocator *allocator;           // allocator the object came from
  unsigned char buffer[8192];     // input window; absolute position = base + pos
};

// --- objects ----------------------------------------------------------------
BerEncoder *sav_new_encoder(Allocator *a, void *user, BerWriteFn write, BerFlushFn flush);
int sav_flush_encoder(BerEncoder *enc);
// Flushes, then frees the encoder (also when the flush failed).
int sav_close_encoder(BerEncoder **enc_p);
// A decoder that has read its first block; null when memory is short or the
// first read fails.
BerDecoder *sav_new_decoder(Allocator *a, void *user, BerReadFn read);
int sav_free_decoder(BerDecoder **dec_p);

// --- writing ----------------------------------------------------------------
// Appends the identifier octets of the given class, tag and form.
void ber_append_identifier(BerEncoder *enc, int cls, uint32_t tag, int constructed);
// Appends raw octets (at most kBerBlock) without the flush rule.
void ber_append(BerEncoder *enc, const void *bytes, int64_t n);
// The flush rule: hands the first 4096 octets to write once 8192 are pending.
int ber_flush_rule(BerEncoder *enc);
int ber_begin_constructed(BerEncoder *enc, int cls, uint32_t tag, int64_t *content_start);
int ber_end_constructed(BerEncoder *enc, int64_t content_start);
inline int64_t ber_output_position(const BerEncoder *enc) { return enc->flushed + enc->pending; }

// --- reading ----------------------------------------------------------------
// Reads the next header.  Consume mode: *length_or_end is the absolute end of
// the contents (-1 indefinite) and the position is at the first content octet.
// Peek mode (peek 1): the raw length, and the position does not move.  Probe
// mode (peek 2): consumes the header like consume mode but does not ask for
// its contents to be in the input.
int ber_read_header(BerDecoder *dec, int64_t limit, int *cls, int *constructed, uint32_t *tag,
                    int64_t *length_or_end, int peek);
int ber_peek_tag(BerDecoder *dec, int64_t limit, int *cls, uint32_t *tag);
int ber_peek_length(BerDecoder *dec, int64_t limit, int64_t *length);
int ber_enter_constructed(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, int64_t *end);
int ber_skip_to_end(BerDecoder *dec, int64_t end);
int ber_skip_element(BerDecoder *dec, int64_t limit);
inline int64_t ber_input_position(const BerDecoder *dec) { return dec->base + dec->pos; }
// Octets buffered from the position on (the refill rule runs first).
int ber_refill(BerDecoder *dec);

// --- signed and unsigned INTEGER, ENUMERATED and BOOLEAN ---------------------
// One template (berint.cpp) over the width and the sign gives every member:
// ber_put_int32, ber_get_uenum16_array_tagged, ber_put_bool64, ...
#define VIRNO_BER_INT_FAMILY(T, I, E, B)                                                                   \
  int ber_put_##I##_tagged(BerEncoder *enc, int cls, uint32_t tag, T value);                                \
  int ber_put_##I(BerEncoder *enc, T value);                                                               \
  int ber_put_##E(BerEncoder *enc, T value);                                                               \
  int ber_get_##I##_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, T *out);                  \
  int ber_get_##I(BerDecoder *dec, int64_t limit, T *out);                                                 \
  int ber_get_##E(BerDecoder *dec, int64_t limit, T *out);                                                 \
  int ber_put_##I##_array_tagged(BerEncoder *enc, int cls, uint32_t tag, uint64_t count, const T *values);  \
  int ber_put_##I##_array(BerEncoder *enc, uint64_t count, const T *values);                               \
  int ber_get_##I##_array_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, uint64_t count,     \
                                 T *values);                                                               \
  int ber_get_##I##_array(BerDecoder *dec, int64_t limit, uint64_t count, T *values);                      \
  int ber_put_##E##_array_tagged(BerEncoder *enc, int cls, uint32_t tag, uint64_t count, const T *values);  \
  int ber_put_##E##_array(BerEncoder *enc, uint64_t count, const T *values);                               \
  int ber_get_##E##_array_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, uint64_t count,     \
                                 T *values);                                                               \
  int ber_get_##E##_array(BerDecoder *dec, int64_t limit, uint64_t count, T *values);                      \
  int ber_put_##B##_tagged(BerEncoder *enc, int cls, uint32_t tag, T value);                                \
  int ber_put_##B(BerEncoder *enc, T value);                                                               \
  int ber_get_##B##_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, T *out);                  \
  int ber_get_##B(BerDecoder *dec, int64_t limit, T *out);                                                 \
  int ber_put_##B##_array_tagged(BerEncoder *enc, int cls, uint32_t tag, uint64_t count, const T *values);  \
  int ber_put_##B##_array(BerEncoder *enc, uint64_t count, const T *values);                               \
  int ber_get_##B##_array_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, uint64_t count,     \
                                 T *values);                                                               \
  int ber_get_##B##_array(BerDecoder *dec, int64_t limit, uint64_t count, T *values);

#define VIRNO_BER_INT_WIDTHS(X)                         \
  X(int8_t, int8, enum8, bool8)                         \
  X(int16_t, int16, enum16, bool16)                     \
  X(int32_t, int32, enum32, bool32)                     \
  X(int64_t, int64, enum64, bool64)                     \
  X(uint8_t, uint8, uenum8, ubool8)                     \
  X(uint16_t, uint16, uenum16, ubool16)                 \
  X(uint32_t, uint32, uenum32, ubool32)                 \
  X(uint64_t, uint64, uenum64, ubool64)

VIRNO_BER_INT_WIDTHS(VIRNO_BER_INT_FAMILY)

// The content octets of one INTEGER item with a known sign and width, for
// writers that stream items themselves (1 to 9 octets into out).
int ber_int_content(uint64_t bits, int width_octets, int is_signed, unsigned char *out);

// --- character strings --------------------------------------------------------
int ber_put_char_tagged(BerEncoder *enc, int cls, uint32_t tag, int value);
int ber_put_char(BerEncoder *enc, int value);
int ber_get_char_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, char *out);
int ber_get_char(BerDecoder *dec, int64_t limit, char *out);
int ber_put_char_array_tagged(BerEncoder *enc, int cls, uint32_t tag, uint64_t count, const char *chars);
int ber_put_char_array(BerEncoder *enc, uint64_t count, const char *chars);
int ber_get_char_array_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, uint64_t count, char *out);
int ber_get_char_array(BerDecoder *dec, int64_t limit, uint64_t count, char *out);
int ber_put_string_tagged(BerEncoder *enc, int cls, uint32_t tag, const char *s);
int ber_put_string(BerEncoder *enc, const char *s);
// Writes the n octets of s as one primitive string element.
int ber_put_string_n(BerEncoder *enc, int cls, uint32_t tag, const char *s, int64_t n);
int ber_get_string_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, uint64_t capacity, char *buf);
int ber_get_string(BerDecoder *dec, int64_t limit, uint64_t capacity, char *buf);
int ber_put_string_array_tagged(BerEncoder *enc, int cls, uint32_t tag, uint64_t count, const char *const *strings);
int ber_put_string_array(BerEncoder *enc, uint64_t count, const char *const *strings);
int ber_get_string_array_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, uint64_t count, char **ptrs,
                                uint64_t capacity, char *store);
int ber_get_string_array(BerDecoder *dec, int64_t limit, uint64_t count, char **ptrs, uint64_t capacity,
                         char *store);

// --- REAL and NULL --------------------------------------------------------------
#define VIRNO_BER_REAL_FAMILY(T, R)                                                                       \
  int ber_put_##R##_tagged(BerEncoder *enc, int cls, uint32_t tag, T value);                               \
  int ber_put_##R(BerEncoder *enc, T value);                                                              \
  int ber_get_##R##_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, T *out);                 \
  int ber_get_##R(BerDecoder *dec, int64_t limit, T *out);                                                \
  int ber_put_##R##_array_tagged(BerEncoder *enc, int cls, uint32_t tag, uint64_t count, const T *values); \
  int ber_put_##R##_array(BerEncoder *enc, uint64_t count, const T *values);                              \
  int ber_get_##R##_array_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, uint64_t count,    \
                                 T *values);                                                              \
  int ber_get_##R##_array(BerDecoder *dec, int64_t limit, uint64_t count, T *values);

VIRNO_BER_REAL_FAMILY(float, float)
VIRNO_BER_REAL_FAMILY(double, double)

int ber_put_null_tagged(BerEncoder *enc, int cls, uint32_t tag);
int ber_put_null(BerEncoder *enc);
int ber_get_null_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag);
int ber_get_null(BerDecoder *dec, int64_t limit);
