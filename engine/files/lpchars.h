// lpchars: the character classes of LP files: one table of 32-bit flags per
// byte value, shared by the LP readers (which classify every byte with one
// lookup) and the LP writer (which judges names by the same flags).
#pragma once

#include <cstdint>

// Flags of a byte (a byte may carry several).
enum : uint32_t {
  LPC_NAME_START = 0x1,    // may start a name
  LPC_SENSE = 0x2,         // < > =
  LPC_NUMBER = 0x4,        // digits, period, signs, e and E
  LPC_EXPONENT = 0x8,      // e, E
  LPC_VALID = 0x10,        // kept (other bytes are warned about and skipped)
  LPC_END = 0x20,          // ends the line's content (NUL, LF, FF, CR, backslash)
  LPC_DIGIT = 0x40,        // 0 .. 9
  LPC_SIGN = 0x80,         // + -
  LPC_BLANK = 0x100,       // blank or control character
  LPC_DELIMITER = 0x200,   // ends a name
  LPC_OPERATOR = 0x400,    // * / [ ] ^
  LPC_ARROW = 0x800        // < > - (characters of the indicator arrows)
};

struct LpCharClasses {
  uint32_t flags[256];     // flags of each byte value
};

// Fills the table: letters (other than e, E), ! # $ % & ' ( ) , ; ? _ { } ~,
// the double quote, the at sign, the backquote and the bytes 128 .. 255 start
// names (0x11); e, E 0x1d; . 0x14; digits 0x54; + 0x294; - 0xa94; < > 0xa12;
// = 0x212; * / [ ] ^ 0x610; : | 0x210; space 0x310; tab 0x110; NUL LF FF CR
// 0x320; backslash 0x220; the other control bytes and 127 0x100.
void lpf_init_char_classes(LpCharClasses *classes);
