#pragma once

#include <cstdint>

// The number reads of the option parser. They follow the C library's atol and strtod as
// they behave in the "C" locale, whatever locale the user runs (the decimal point is always
// "."), and give the same values on every platform, also where long has 32 bits.

// An integer with the semantics of atol: leading white space, an optional sign, decimal
// digits, 0 when there are none. Values beyond the 32-bit range saturate.
int32_t ReadInteger(const char* text);

// A real with the semantics of strtod (decimal or hexadecimal, inf, nan). The cursor moves
// behind the number; it stays, and the value is 0.0, when there is no number.
double ReadReal(const char*& cursor);

// A size in bytes: a real, times 1024 when "k" or "K" follows it right behind the number
// (the cursor then moves past that letter), truncated to an integer.
int32_t ReadSize(const char*& cursor);

// A large size in bytes: a real, times 1024, 1024^2, 1024^3 or 1024^4 when "k", "M", "G" or "T"
// (either case) follows right behind it, truncated; -1 for a negative size, no number, or more
// than 2^62 bytes.
int64_t ReadByteCount(const char*& cursor);
