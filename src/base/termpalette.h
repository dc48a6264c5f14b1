#pragma once

#include <QtGlobal>

namespace qmx {

// The 16-colour palette used for terminal colours. Stored colours are Windows
// colour values 0x00BBGGRR (red in the low byte); RGB values are 0xAARRGGBB
// as QRgb holds them.
inline constexpr int kPaletteSize = 16;

// Windows colour value of palette entry 0..15; any other index gives entry 0.
quint32 PaletteWinColor(int index);
// The same entry as an opaque RGB value.
quint32 PaletteRgb(int index);
// Palette index whose Windows value equals winColor exactly, else 0.
int PaletteIndexOfWinColor(quint32 winColor);
// Palette index whose colour equals rgb exactly (alpha ignored), else -1.
int PaletteIndexOfRgb(quint32 rgb);

// Palette index for ANSI colour 0..15 (black, red, green, yellow, blue,
// magenta, cyan, white, then the bright eight). The palette is in Windows
// order (blue before red), so the two orders differ.
int AnsiToPaletteIndex(int ansi);

// RGB of an xterm 256-colour index: 0..15 through the palette, 16..231 the
// colour cube, 232..255 the grey ramp.
quint32 Xterm256Rgb(int index);

} // namespace qmx
