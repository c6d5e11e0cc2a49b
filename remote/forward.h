// forward: the pieces the generated forwarders (client side) and the
// generated requests (worker side) share: saturating extent arithmetic, and
// the array holders that read, check and write the arrays of a frame.
//
// An array's extent is the number of elements the operation reads from or
// writes into it, computed from the request's scalar arguments on both sides.
// A request is refused (1812) when an extent exceeds GEN_EXTENT_MAX, when an
// input's element count is not its extent, or when the outputs together could
// not travel back in one frame.  An output travels back without its trailing
// zero elements; the handle writes them again.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "remote/wire.h"

namespace vrnremote {

constexpr int64_t GEN_EXTENT_MAX = int64_t{1} << 22;               // elements of one array
constexpr int64_t GEN_OUT_BYTES_MAX = int64_t{WIRE_FRAME_MAX} / 8;  // bytes of all outputs of a call

// Saturating arithmetic on extents: a result beyond the 64-bit range stays at
// its end (and is then refused as too large).
inline int64_t gx_add(int64_t a, int64_t b) {
  int64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? (b > 0 ? INT64_MAX : INT64_MIN) : r;
}
inline int64_t gx_sub(int64_t a, int64_t b) {
  int64_t r = 0;
  return __builtin_sub_overflow(a, b, &r) ? (b < 0 ? INT64_MAX : INT64_MIN) : r;
}
inline int64_t gx_mul(int64_t a, int64_t b) {
  int64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? (((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX) : r;
}
// An extent below zero holds nothing.
inline int64_t gx_extent(int64_t n) { return n < 0 ? 0 : n; }

// One element on the wire: ints and chars as an int, 64-bit integers as a
// long, doubles as a double.
template <class T>
inline void gen_put(WireWriter &w, T v) {
  if constexpr (sizeof(T) == 1) {
    w.put_int(static_cast<unsigned char>(v));
  } else if constexpr (sizeof(T) == 4) {
    w.put_int(static_cast<int32_t>(v));
  } else if constexpr (static_cast<T>(0.5) != 0) {
    w.put_double(static_cast<double>(v));
  } else {
    w.put_long(static_cast<int64_t>(v));
  }
}
template <class T>
inline bool gen_get(WireReader &r, T *v) {
  if constexpr (sizeof(T) == 1) {
    int32_t x = 0;
    if (!r.get_int(&x) || x < 0 || x > 255) return false;
    *v = static_cast<T>(static_cast<unsigned char>(x));
    return true;
  } else if constexpr (sizeof(T) == 4) {
    int32_t x = 0;
    if (!r.get_int(&x)) return false;
    *v = static_cast<T>(x);
    return true;
  } else if constexpr (static_cast<T>(0.5) != 0) {
    double x = 0;
    if (!r.get_double(&x)) return false;
    *v = static_cast<T>(x);
    return true;
  } else {
    int64_t x = 0;
    if (!r.get_long(&x)) return false;
    *v = static_cast<T>(x);
    return true;
  }
}
template <class T>
inline bool gen_get_int(WireReader &r, T *v) { return gen_get(r, v); }
template <class T>
inline bool gen_get_long(WireReader &r, T *v) { return gen_get(r, v); }
template <class T>
inline bool gen_get_char(WireReader &r, T *v) { return gen_get(r, v); }

// Bytes one element takes on the wire at most.
template <class T>
constexpr int64_t gen_wire_bytes() { return sizeof(T) == 1 ? 4 : sizeof(T) < 8 ? 4 : 8; }

// An output the handle reads back: at most `extent` elements, the rest zero.
template <class T>
struct GenOut {
  std::vector<T> v;   // the elements that came
  bool read(WireReader &r, int64_t extent) {
    int64_t n = -1;
    if (!r.get_long(&n) || n < 0 || n > extent || n > r.left() / 4) return false;
    v.resize(static_cast<size_t>(n));
    for (T &x : v)
      if (!gen_get(r, &x)) return false;
    return true;
  }
  void copy(T *dst, int64_t extent) const {
    if (!v.empty()) memcpy(dst, v.data(), v.size() * sizeof(T));
    for (int64_t i = static_cast<int64_t>(v.size()); i < extent; ++i) dst[i] = T{};
  }
};

// An input array the worker reads: absent, or its count and elements.
template <class T>
struct GenIn {
  bool present = false;   // the caller gave the array
  std::vector<T> v;       // its elements (one more, unused, so that data() is never null)
  bool read(WireReader &r) {
    int32_t p = -1;
    if (!r.get_int(&p) || (p != 0 && p != 1)) return false;
    present = p == 1;
    if (!present) return true;
    int64_t n = -1;
    if (!r.get_long(&n) || n < 0 || n > GEN_EXTENT_MAX || n > r.left() / 4) return false;
    v.resize(static_cast<size_t>(n) + 1);
    for (int64_t i = 0; i < n; ++i)
      if (!gen_get(r, &v[static_cast<size_t>(i)])) return false;
    return true;
  }
  // The count read must be the extent the worker computes; an absent array's
  // extent must still be one a frame could carry.
  bool fits(int64_t extent) const {
    if (extent > GEN_EXTENT_MAX) return false;
    return !present || static_cast<int64_t>(v.size()) - 1 == extent;
  }
  T *data() { return present ? v.data() : nullptr; }
};

// A list of names the worker reads: absent, or its count and texts (each may
// be none).
struct GenNames {
  bool present = false;             // the caller gave the list
  std::vector<std::string> texts;   // the names
  std::vector<const char *> ptrs;   // their addresses (null for none), one more, unused
  bool read(WireReader &r) {
    int32_t p = -1;
    if (!r.get_int(&p) || (p != 0 && p != 1)) return false;
    present = p == 1;
    if (!present) return true;
    int64_t n = -1;
    if (!r.get_long(&n) || n < 0 || n > GEN_EXTENT_MAX || n > r.left() / 4) return false;
    texts.resize(static_cast<size_t>(n));
    std::vector<bool> given(static_cast<size_t>(n), false);
    for (int64_t i = 0; i < n; ++i) {
      bool has = false;
      if (!r.get_text(&texts[static_cast<size_t>(i)], &has)) return false;
      given[static_cast<size_t>(i)] = has;
    }
    ptrs.assign(static_cast<size_t>(n) + 1, nullptr);
    for (int64_t i = 0; i < n; ++i)
      if (given[static_cast<size_t>(i)]) ptrs[static_cast<size_t>(i)] = texts[static_cast<size_t>(i)].c_str();
    return true;
  }
  bool fits(int64_t extent) const {
    if (extent > GEN_EXTENT_MAX) return false;
    return !present || static_cast<int64_t>(texts.size()) == extent;
  }
  const char *const *data() const { return present ? ptrs.data() : nullptr; }
};

// An output block of the worker: zeroed, at least one element, freed with it.
template <class T>
struct GenBuf {
  T *p = nullptr;     // the block
  int64_t n = 0;      // its extent
  GenBuf() = default;
  GenBuf(const GenBuf &) = delete;
  GenBuf &operator=(const GenBuf &) = delete;
  ~GenBuf() { free(p); }
  // Makes the block; false when the extent, or all outputs together, are too
  // large for a reply.
  bool make(int64_t extent, int64_t *out_bytes) {
    if (extent > GEN_EXTENT_MAX) return false;
    *out_bytes += extent * gen_wire_bytes<T>();
    if (*out_bytes > GEN_OUT_BYTES_MAX) return false;
    n = extent;
    p = static_cast<T *>(calloc(static_cast<size_t>(extent > 0 ? extent : 1), sizeof(T)));
    return p != nullptr;
  }
  T *data() { return p; }
  // Writes the elements up to the last one that is not zero (every bit).
  void write(WireWriter &w) const {
    int64_t last = n;
    static const T zero{};
    while (last > 0 && memcmp(&p[last - 1], &zero, sizeof(T)) == 0) --last;
    w.put_long(last);
    for (int64_t i = 0; i < last; ++i) gen_put(w, p[i]);
  }
};

}  // namespace vrnremote
