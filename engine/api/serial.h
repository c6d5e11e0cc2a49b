// serial: the big-endian serializer and the bounded deserializer.
//
// The byte stream is the sequence of appended values with no header, tags,
// lengths or padding: 2-, 4- and 8-byte integers most significant byte first
// (two's complement), float and double as their IEEE 754 bit patterns written
// like integers of their width, bytes unchanged; an array of n values is n single
// values in a row.
//
// A serializer grows its buffer to twice its capacity (1024 bytes the first time)
// or exactly to the bytes needed when that is more; a failed growth returns 1001
// and leaves the serializer as it was.  A deserializer reads from the caller's
// buffer; a read of w bytes with fewer than w left returns 1003 and moves nothing
// (an array is read whole or not at all).  Every member refuses a null object or
// a null array for a positive count with 1004 and a negative count with 1003,
// before it touches anything.  Both records come from the
// process-wide default allocator and need no environment; nothing is printed.
#pragma once

#include <cstdint>

#include "virnolib.h"

struct Allocator;

// Creates a serializer (zeroed: no buffer, length 0, capacity 0) with its twelve
// operations set; 0, or 1001 with *out untouched.
int ser_create(vrnserializer **out);
// The same on a given allocator (the record keeps it for its buffer).
int ser_create_on(Allocator *a, vrnserializer **out);
// Frees the buffer and the record; null is ignored.
void ser_destroy(vrnserializer *ser);
// Bytes written so far.
int64_t ser_length(const vrnserializer *ser);
// The buffer (null before the first append); valid until the next append or destroy.
const void *ser_payload(const vrnserializer *ser);

// Creates a deserializer over the caller's buffer of `size` bytes, position 0;
// 0, or 1001 with *out untouched.
int deser_create(vrndeserializer **out, int64_t size, const void *buffer);
int deser_create_on(Allocator *a, vrndeserializer **out, int64_t size, const void *buffer);
// Frees the record (never the buffer); null is ignored.
void deser_destroy(vrndeserializer *deser);
// Bytes not yet read.
int64_t deser_left(const vrndeserializer *deser);
