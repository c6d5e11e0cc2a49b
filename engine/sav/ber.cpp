// ber: the codec core: the encoder and decoder objects, identifier and length
// octets, constructed elements with their length patched at the close, element
// headers, end-of-contents and skipping.
#include "sav/ber.h"

#include <cstring>
#include <limits>

#include "runtime/runtime.h"

namespace {

// Moves BER elements between caller callbacks and a fixed buffer in each codec object. Absolute
// offsets (flushed + pending when writing, base + pos when reading) identify element bounds, so
// they survive the buffer being shifted. An encoder element is opened with a provisional length
// and settled at its close, which also applies the flush rule. On the reading side ber_read_header
// does all header parsing; peeking, entering and skipping are built on it, and each relies on
// ber_refill having put a whole header in the buffer.
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

// Hands the first n buffered octets to the write callback.
int write_front(BerEncoder *enc, int64_t n) {
  int err = 0;
  enc->write(enc->buffer, 1, static_cast<size_t>(n), enc->user, &err);
  if (err) return BER_IO_ERROR;
  enc->flushed += n;
  enc->pending -= n;
  std::memmove(enc->buffer, enc->buffer + n, static_cast<size_t>(enc->pending));
  return BER_OK;
}

// Octets needed for v > 0 in base 256.
int octets_of(uint64_t v) {
  int k = 1;
  while (v >>= 8) ++k;
  return k;
}

int skip_to_end_at(BerDecoder *dec, int64_t end, int depth);

}  // namespace

// ---------------------------------------------------------------------------
// Objects

BerEncoder *sav_new_encoder(Allocator *a, void *user, BerWriteFn write, BerFlushFn flush) {
  auto *enc = static_cast<BerEncoder *>(mem_alloc(a, sizeof(BerEncoder)));
  if (!enc) return nullptr;
  enc->write = write;
  enc->flush = flush;
  enc->user = user;
  enc->flushed = 0;
  enc->pending = 0;
  enc->allocator = a;
  return enc;
}

// Drains everything, including a partial block. An element still open afterwards has lost its
// buffered length octet and will close in the indefinite form.
int sav_flush_encoder(BerEncoder *enc) {
  if (enc->pending > 0) {
    int st = write_front(enc, enc->pending);
    if (st) return st;
  }
  return enc->flush && enc->flush(enc->user) ? BER_IO_ERROR : BER_OK;
}

int sav_close_encoder(BerEncoder **enc_p) {
  if (!enc_p || !*enc_p) return BER_OK;
  int st = sav_flush_encoder(*enc_p);
  // The allocator pointer lives inside the object, so it is copied out before the free.
  Allocator *a = (*enc_p)->allocator;
  mem_free(a, enc_p);
  return st;
}

BerDecoder *sav_new_decoder(Allocator *a, void *user, BerReadFn read) {
  auto *dec = static_cast<BerDecoder *>(mem_alloc(a, sizeof(BerDecoder)));
  if (!dec) return nullptr;
  dec->read = read;
  dec->user = user;
  dec->base = dec->pos = dec->fill = 0;
  dec->at_eof = 0;
  dec->allocator = a;
  int err = 0, end = 0;
  int64_t n = read(dec->buffer, 1, kBerBlock, user, &err, &end);
  // The count comes from the callback; bounding it keeps fill within the buffer.
  if (err || n < 0 || n > kBerBlock) {
    mem_free(a, &dec);
    return nullptr;
  }
  // The end flag may arrive together with the last octets, so n still counts.
  if (end) dec->at_eof = 1;
  dec->fill = n;
  return dec;
}

int sav_free_decoder(BerDecoder **dec_p) {
  if (dec_p && *dec_p) {
    Allocator *a = (*dec_p)->allocator;
    mem_free(a, dec_p);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Writing

void ber_append(BerEncoder *enc, const void *bytes, int64_t n) {
  std::memcpy(enc->buffer + enc->pending, bytes, static_cast<size_t>(n));
  enc->pending += n;
}

// Tags up to 30 fit in the first octet. Larger ones set its low five bits to 31 and follow in
// base-128 groups, highest first, with bit 8 set on all but the last: constructed [APPLICATION
// 300] gives 7F 82 2C.
void ber_append_identifier(BerEncoder *enc, int cls, uint32_t tag, int constructed) {
  unsigned char first = static_cast<unsigned char>((cls & 3) << 6 | (constructed ? 0x20 : 0));
  unsigned char *p = enc->buffer + enc->pending;
  if (tag <= 30) {
    p[0] = static_cast<unsigned char>(first | tag);
    enc->pending += 1;
    return;
  }
  p[0] = static_cast<unsigned char>(first | 0x1F);
  int groups = 1;
  for (uint32_t t = tag >> 7; t; t >>= 7) ++groups;
  for (int g = 0; g < groups; ++g) {
    unsigned char o = static_cast<unsigned char>((tag >> (7 * (groups - 1 - g))) & 0x7F);
    if (g + 1 < groups) o |= 0x80;
    p[1 + g] = o;
  }
  enc->pending += 1 + groups;
}

// One block is enough: from at most 8191 pending, an append of up to 4096 octets reaches 12287,
// which fits the buffer and falls back to 8191 after the write.
int ber_flush_rule(BerEncoder *enc) {
  if (enc->pending >= kBerFlushAt) return write_front(enc, kBerBlock);
  return BER_OK;
}

int ber_begin_constructed(BerEncoder *enc, int cls, uint32_t tag, int64_t *content_start) {
  ber_append_identifier(enc, cls, tag, 1);
  enc->buffer[enc->pending++] = 0x80;
  *content_start = ber_output_position(enc);
  return BER_OK;
}

int ber_end_constructed(BerEncoder *enc, int64_t content_start) {
  // The length octet sits just before content_start, so it can be patched only while content_start
  // lies strictly above flushed. At equality it has already been written out.
  if (content_start > enc->flushed) {
    int64_t at = content_start - enc->flushed;  // index of the first content octet
    uint64_t len = static_cast<uint64_t>(ber_output_position(enc) - content_start);
    if (len < 128) {
      enc->buffer[at - 1] = static_cast<unsigned char>(len);
    } else {
      int k = octets_of(len);
      // Contents of 300 octets move up by two, and the header becomes 82 01 2C. Enclosing elements
      // start earlier in the output, so their saved content_start values stay valid.
      std::memmove(enc->buffer + at + k, enc->buffer + at, static_cast<size_t>(len));
      enc->pending += k;
      enc->buffer[at - 1] = static_cast<unsigned char>(0x80 + k);
      for (int i = 0; i < k; ++i) enc->buffer[at + i] = static_cast<unsigned char>(len >> (8 * (k - 1 - i)));
    }
  } else {
    // The 0x80 already written stands, so the element needs an end-of-contents marker.
    enc->buffer[enc->pending++] = 0x00;
    enc->buffer[enc->pending++] = 0x00;
  }
  return ber_flush_rule(enc);
}

// ---------------------------------------------------------------------------
// Reading

int ber_refill(BerDecoder *dec) {
  if (dec->at_eof || dec->fill - dec->pos >= kBerBlock) return BER_OK;
  int64_t keep = dec->fill - dec->pos;
  std::memmove(dec->buffer, dec->buffer + dec->pos, static_cast<size_t>(keep));
  dec->base += dec->pos;
  dec->fill = keep;
  dec->pos = 0;
  // A callback may deliver short blocks before the end: read on until 4096
  // octets are unread or the input ends.
  while (!dec->at_eof && dec->fill < kBerBlock) {
    int err = 0, end = 0;
    int64_t n = dec->read(dec->buffer + dec->fill, 1, kBerBlock, dec->user, &err, &end);
    if (err || n < 0 || n > kBerBlock) return BER_IO_ERROR;
    if (end || n == 0) dec->at_eof = 1;
    dec->fill += n;
  }
  return BER_OK;
}

int ber_read_header(BerDecoder *dec, int64_t limit, int *cls, int *constructed, uint32_t *tag,
                    int64_t *length_or_end, int peek) {
  // Peek callers test the limit themselves, since they report it differently.
  if (!peek && limit != -1 && ber_input_position(dec) >= limit) return BER_NO_MORE;
  int st = ber_refill(dec);
  if (st) return st;
  if (dec->fill - dec->pos < 2) return BER_TRUNCATED;
  const unsigned char *b = dec->buffer;
  int64_t i = dec->pos;
  unsigned char first = b[i++];
  uint32_t t = first & 0x1Fu;
  if (t == 31) {
    // Long tag numbers: base-128 groups; a number beyond 31 bits is refused.
    t = 0;
    for (;;) {
      if (i >= dec->fill) return BER_TRUNCATED;
      unsigned char o = b[i++];
      // Tested before the shift, so t can neither overflow nor pass 2^31 - 1.
      if (t > (0x7FFFFFFFu >> 7)) return BER_TRUNCATED;
      t = t << 7 | (o & 0x7Fu);
      if (!(o & 0x80)) break;
    }
  }
  int cons = (first >> 5) & 1;
  if (i >= dec->fill) return BER_TRUNCATED;
  unsigned char lo = b[i++];
  int64_t len = 0;
  if (lo == 0x80) {
    if (!cons) return BER_TRUNCATED;  // a primitive element has no indefinite form
    len = -1;
  } else if (lo < 0x80) {
    len = lo;
  } else {
    int n = lo & 0x7F;
    // All length octets must be buffered before they are read; 82 01 2C then yields 300.
    if (n > 8 || dec->fill - i < n) return BER_TRUNCATED;
    uint64_t v = 0;
    for (int k = 0; k < n; ++k) v = v << 8 | b[i++];
    if (v > static_cast<uint64_t>(kMax64)) return BER_TRUNCATED;
    len = static_cast<int64_t>(v);
  }
  *cls = first >> 6;
  *constructed = cons;
  *tag = t;
  // Returns before pos moves and before the length is checked against the limit, so a peeked
  // length is only a claim by the input.
  if (peek == 1) {
    *length_or_end = len;
    return BER_OK;
  }
  int64_t start = dec->base + i;
  // An indefinite element has no end to compare, so its header is checked against the parent here.
  if (limit != -1 && start > limit) return BER_TRUNCATED;
  int64_t end = -1;
  if (len >= 0) {
    // Compared by subtraction because start + len could overflow.
    if (len > kMax64 - start) return BER_TRUNCATED;
    end = start + len;
    if (limit != -1 && end > limit) return BER_TRUNCATED;  // a child ends within its parent
  }
  dec->pos = i;
  *length_or_end = end;
  if ((st = ber_refill(dec))) return st;
  // Fewer than 4096 unread octets after a refill means the input has ended, so an end beyond the
  // buffer can never be reached. With more input to come, a short element is noticed only later,
  // while its contents are read or skipped.
  if (peek == 0 && end != -1 && end > dec->base + dec->fill && dec->fill - dec->pos < kBerBlock) return BER_TRUNCATED;
  return BER_OK;
}

// At the limit it reports universal tag 0, the same as an end-of-contents marker, so callers can
// detect the end of both length forms with one test.
int ber_peek_tag(BerDecoder *dec, int64_t limit, int *cls, uint32_t *tag) {
  if (limit != -1 && ber_input_position(dec) >= limit) {
    *cls = 0;
    *tag = 0;
    return BER_OK;
  }
  int cons = 0;
  int64_t len = 0;
  return ber_read_header(dec, limit, cls, &cons, tag, &len, 1);
}

int ber_peek_length(BerDecoder *dec, int64_t limit, int64_t *length) {
  if (limit != -1 && ber_input_position(dec) >= limit) return BER_NO_MORE;
  int cls = 0, cons = 0;
  uint32_t tag = 0;
  return ber_read_header(dec, limit, &cls, &cons, &tag, length, 1);
}

// The header is consumed even when the result is BER_WRONG_TAG, so a caller choosing between tags
// has to peek first.
int ber_enter_constructed(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, int64_t *end) {
  int c = 0, cons = 0;
  uint32_t t = 0;
  int st = ber_read_header(dec, limit, &c, &cons, &t, end, 0);
  if (st) return st;
  return c == cls && t == tag && cons ? BER_OK : BER_WRONG_TAG;
}

namespace {

// A definite end is reached by jumping, without parsing what lies between. An indefinite one is
// walked child by child up to its end-of-contents, recursing for each child; depth bounds that
// recursion.
int skip_to_end_at(BerDecoder *dec, int64_t end, int depth) {
  if (end == -1) {
    if (depth >= kBerMaxNesting) return BER_TRUNCATED;
    for (;;) {
      int cls = 0, cons = 0;
      uint32_t tag = 0;
      int64_t e = 0;
      int st = ber_read_header(dec, -1, &cls, &cons, &tag, &e, 0);
      if (st) return st;
      if (tag == 0) return e == -1 ? BER_OK : skip_to_end_at(dec, e, depth + 1);
      if ((st = skip_to_end_at(dec, e, depth + 1))) return st;
    }
  }
  // Without this check pos could become negative below.
  if (end < ber_input_position(dec)) return BER_TRUNCATED;  // never backward
  while (end > dec->base + dec->fill) {
    if (dec->at_eof) return BER_TRUNCATED;
    // The window is dropped whole, so base advances by fill before fill is reset. Skipping to
    // 10000 from a window covering 0 to 8192 reads one block and ends with base 8192, pos 1808.
    dec->base += dec->fill;
    dec->pos = dec->fill = 0;
    int err = 0, eof = 0;
    int64_t n = dec->read(dec->buffer, 1, kBerBlock, dec->user, &err, &eof);
    if (err || n < 0 || n > kBerBlock) return BER_IO_ERROR;
    if (eof || n == 0) dec->at_eof = 1;
    dec->fill = n;
    if (n == 0) return BER_TRUNCATED;
  }
  dec->pos = end - dec->base;
  return BER_OK;
}

}  // namespace

int ber_skip_to_end(BerDecoder *dec, int64_t end) { return skip_to_end_at(dec, end, 0); }

int ber_skip_element(BerDecoder *dec, int64_t limit) {
  int cls = 0, cons = 0;
  uint32_t tag = 0;
  int64_t e = 0;
  int st = ber_read_header(dec, limit, &cls, &cons, &tag, &e, 0);
  if (st) return st;
  if ((st = ber_skip_to_end(dec, e))) return st;
  // Lets a loop over the children of an indefinite element stop once its end-of-contents has been
  // consumed.
  return tag == 0 ? BER_NO_MORE : BER_OK;
}
