// text: the text routines every area calls (see text.h).
#include "runtime/text.h"

#include <cstdio>
#include <cstring>

#include "io/stream.h"
#include "runtime/error.h"
#include "runtime/mem.h"

const int VRNtolowerlookup[128] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,
    16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,
    32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,
    48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,
    64,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 91,  92,  93,  94,  95,
    96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127};

const int VRNisspacelookup[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0,   // 9..13
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 32
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

namespace {

inline bool is_ascii_space(unsigned char c) { return c < 128 && VRNisspacelookup[c] != 0; }

bool prefix_nocase(const char *pattern, const char *text) {
  if (pattern == nullptr || text == nullptr) return false;
  for (size_t i = 0; pattern[i] != '\0'; ++i) {
    unsigned char p = static_cast<unsigned char>(pattern[i]);
    unsigned char t = static_cast<unsigned char>(text[i]);
    if (t == '\0') return false;
    if (t == p) continue;
    if (p < 128 && VRNtolowerlookup[p] == t) continue;
    return false;
  }
  return true;
}

}  // namespace

bool util_is_prefix_nocase(const char *pattern, const char *text) { return prefix_nocase(pattern, text); }
bool util_match_prefix_nocase(const char *pattern, const char *text) { return prefix_nocase(pattern, text); }

bool util_equal_nocase(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b) {
    int x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return *a == *b;
}

void util_fill_blanks(char *buffer, int n) {
  int i = 0;
  for (; i < n; ++i) buffer[i] = ' ';
  buffer[i] = '\0';
}

int util_skip_blanks(const char *text) {
  int i = 0;
  while (is_ascii_space(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

int util_token_length(const char *text) {
  int i = 0;
  while (text[i] != '\0' && !is_ascii_space(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

bool util_has_wildcard(const char *text) {
  if (text == nullptr) return false;
  for (; *text; ++text)
    if (*text == '?' || *text == '*') return true;
  return false;
}

// Greedy matching with one backtrack point (the last '*' seen): after a
// mismatch the run matched by that '*' grows by one character.  This is
// linear in the name for each '*' and never exponential.
bool util_wildcard_match(const char *name, const char *pattern) {
  if (name == nullptr || pattern == nullptr) return false;
  const char *n = name;
  const char *p = pattern;
  const char *star_p = nullptr;   // pattern position after the last '*'
  const char *star_n = nullptr;   // name position where that '*' run ends
  while (*n != '\0') {
    if (*p == '*') {
      while (*p == '*') ++p;
      star_p = p;
      star_n = n;
      continue;
    }
    if (*p != '\0' && (*p == '?' || *p == *n)) {
      ++p;
      ++n;
      continue;
    }
    if (star_p == nullptr) return false;
    p = star_p;
    n = ++star_n;
  }
  while (*p == '*') ++p;
  return *p == '\0' || *p == '\n';
}

namespace {

const char *name_or_default(const char *const *names, int count, int index, char *buffer, char letter) {
  if (index < 0 || index >= count) {
    buffer[0] = '\0';
    return buffer;
  }
  if (names != nullptr && names[index] != nullptr) return names[index];
  std::snprintf(buffer, UTIL_DEFAULT_NAME_BYTES, "%c%lld", letter, static_cast<long long>(index) + 1);
  return buffer;
}

}  // namespace

const char *util_col_name_or_default(const char *const *names, int count, int index, char *buffer) {
  return name_or_default(names, count, index, buffer, 'x');
}

const char *util_row_name_or_default(const char *const *names, int count, int index, char *buffer) {
  return name_or_default(names, count, index, buffer, 'c');
}

size_t util_text_length(const char *text) { return std::strlen(text); }

size_t util_text_length_safe(const char *text) { return text ? std::strlen(text) : 0; }

char *util_copy_text(Allocator *a, const char *text) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  size_t total = 0;
  if (!mem_add_size(&total, 1, static_cast<size_t>(1), length + 1)) return nullptr;
  char *copy = static_cast<char *>(mem_alloc(a, total));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

bool util_ends_with(const char *text, const char *suffix) {
  if (text == nullptr || suffix == nullptr) return false;
  size_t ls = std::strlen(suffix);
  if (ls == 0) return true;
  size_t lt = std::strlen(text);
  return lt >= ls && std::memcmp(text + lt - ls, suffix, ls) == 0;
}

int util_format_unsigned(char *buffer, uint64_t value) {
  char digits[20];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < k; ++i) buffer[i] = digits[k - 1 - i];
  buffer[k] = '\0';
  return k;
}

int util_format_signed(char *buffer, int64_t value) {
  if (value < 0) {
    buffer[0] = '-';
    return 1 + util_format_unsigned(buffer + 1, 0 - static_cast<uint64_t>(value));
  }
  return util_format_unsigned(buffer, static_cast<uint64_t>(value));
}

int util_read_line(Allocator *a, IoStream *stream, char **buffer, int64_t *capacity, int64_t *length) {
  constexpr int64_t kPiece = 8192;   // at most 8191 characters and the zero per read
  char piece[kPiece];
  int64_t used = 0;
  for (;;) {
    int64_t got = 0;
    int status = io_stream_read_line(piece, kPiece, &got, stream);
    if (status != 0) return status;
    if (got <= 0) break;
    if (used > INT64_MAX - got - 1) return VRNERR_OVERFLOW;
    int64_t need = used + got + 1;
    if (*buffer == nullptr || need > *capacity) {
      int64_t grown = need <= INT64_MAX / 3 * 2 ? need + need / 2 : INT64_MAX;
      void *block = *buffer == nullptr ? mem_alloc(a, static_cast<size_t>(grown))
                                       : mem_realloc(a, *buffer, static_cast<size_t>(grown));
      if (block == nullptr) return VRNERR_NO_MEMORY;
      *buffer = static_cast<char *>(block);
      *capacity = grown;
    }
    std::memcpy(*buffer + used, piece, static_cast<size_t>(got));
    used += got;
    if (piece[got - 1] == '\n') break;
  }
  if (*buffer == nullptr) {
    void *block = mem_alloc(a, 1);
    if (block == nullptr) return VRNERR_NO_MEMORY;
    *buffer = static_cast<char *>(block);
    *capacity = 1;
  }
  (*buffer)[used] = '\0';
  *length = used;
  return 0;
}

char *txt_to_ascii(char *text) { return text; }
char *txt_from_ascii(char *text) { return text; }
const char *txt_to_ascii_const(const char *text) { return text; }
const char *txt_from_ascii_const(const char *text) { return text; }
char *txt_copy_to_ascii(char *target, const char *text) { return std::strcpy(target, text); }
char *txt_copy_from_ascii(char *target, const char *text) { return std::strcpy(target, text); }
char *txt_copy_n_to_ascii(char *target, const char *source, size_t n) {
  return static_cast<char *>(std::memcpy(target, source, n));
}
char *txt_copy_n_from_ascii(char *target, const char *source, size_t n) {
  return static_cast<char *>(std::memcpy(target, source, n));
}
