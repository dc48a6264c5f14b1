/*
 * Holds the 16 palette entries as Windows colour values and converts between them, opaque RGB,
 * ANSI colour numbers and xterm 256-colour indices. Every RGB result passes through winToRgb, so
 * all palette colours share one byte order.
 */
#include "termpalette.h"

#include <array>

namespace qmx {

namespace {

constexpr std::array<quint32, kPaletteSize> kWinColors = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

constexpr std::array<int, kPaletteSize> kAnsiToPalette = {
    0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15,
};

constexpr quint32 rgb(int r, int g, int b)
{
    return 0xFF000000u | (quint32(r & 0xFF) << 16) | (quint32(g & 0xFF) << 8) | quint32(b & 0xFF);
}

constexpr quint32 winToRgb(quint32 win)
{
    // Moves the low byte to red: Windows 0x0000FF becomes 0xFFFF0000.
    return rgb(int(win & 0xFF), int((win >> 8) & 0xFF), int((win >> 16) & 0xFF));
}

} // namespace

quint32 PaletteWinColor(int index)
{
    return (index >= 0 && index < kPaletteSize) ? kWinColors[size_t(index)] : kWinColors[0];
}

quint32 PaletteRgb(int index)
{
    return winToRgb(PaletteWinColor(index));
}

int PaletteIndexOfWinColor(quint32 winColor)
{
    for (int i = 0; i < kPaletteSize; ++i) {
        if (kWinColors[size_t(i)] == winColor)
            return i;
    }
    // A miss also gives 0, the same answer as a match at entry 0.
    return 0;
}

int PaletteIndexOfRgb(quint32 rgbValue)
{
    for (int i = 0; i < kPaletteSize; ++i) {
        if ((winToRgb(kWinColors[size_t(i)]) & 0xFFFFFF) == (rgbValue & 0xFFFFFF))
            return i;
    }
    return -1;
}

int AnsiToPaletteIndex(int ansi)
{
    // Only the low four bits count, so ansi 17 reads the same entry as 1, which is 4.
    return kAnsiToPalette[size_t(ansi & 15)];
}

quint32 Xterm256Rgb(int index)
{
    index &= 0xFF;
    if (index < 16)
        return winToRgb(kWinColors[size_t(AnsiToPaletteIndex(index))]);
    if (index < 232) {
        static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
        const int i = index - 16;
        // Six levels per channel, with red changing slowest: index 196 gives i 180 and levels 5,
        // 0, 0, so rgb(255, 0, 0).
        return rgb(kLevels[i / 36], kLevels[(i / 6) % 6], kLevels[i % 6]);
    }
    // Steps of 10 from 8: index 232 gives 8 and index 255 gives 238.
    const int grey = 8 + (index - 232) * 10;
    return rgb(grey, grey, grey);
}

} // namespace qmx
