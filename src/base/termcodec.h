#pragma once

#include <QString>

namespace qmx {

// Serial devices send 8-bit characters; the terminal shows and types them as
// Windows-1252 (Latin-1 plus the printable 0x80-0x9F block).

// Unicode character for an 8-bit code. The five codes Windows-1252 leaves
// undefined (81, 8D, 8F, 90, 9D) map to the C1 code points of the same value.
char16_t AnsiToUnicode(unsigned char code);
// 8-bit code for a Unicode character, or -1 when there is none.
int UnicodeToAnsi(char32_t ch);

} // namespace qmx
