#pragma once

#include <QtGlobal>

#include <array>
#include <cstring>

namespace qmx {

// The first byte from p on that is a C0 control or DEL, or end: eight bytes
// at a time while none is.
inline const char *printableEnd(const char *p, const char *end)
{
    constexpr quint64 kOnes = 0x0101010101010101ull;
    constexpr quint64 kHigh = 0x8080808080808080ull;
    for (; end - p >= 8; p += 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        const quint64 low = (w - 0x20 * kOnes) & ~w & kHigh; // a byte below 0x20
        const quint64 del = w ^ (0x7F * kOnes);
        if (low | ((del - kOnes) & ~del & kHigh)) // or DEL
            break;
    }
    while (p < end && static_cast<quint8>(*p) >= 0x20 && *p != 0x7F)
        ++p;
    return p;
}

// Follows the bytes libvterm reads the way its parser does (libvterm 0.1.4,
// UTF-8 mode), with the little of its state that decides how a run of text
// lands: character sets, single shifts, insert and origin mode, protection.
// With it the model knows when text may be written into its cells directly,
// and it keeps from libvterm a sequence with more parameters than libvterm
// has room for (which would overwrite its memory).
class VtMirror
{
public:
    enum class Step : quint8 {
        Pass,   // give the byte to libvterm
        Drop,   // leave it out
        Cancel, // give libvterm CAN instead, then leave the byte out
    };

    // Everything back to how libvterm starts, parser included.
    void clear() { *this = VtMirror{}; }
    // What libvterm's terminal reset sets again (not the parser).
    void resetState();

    Step step(quint8 c);
    // Bytes in ground state that only print: skipped without a step each.
    // Returns where the next byte that needs a step begins.
    const char *skipText(const char *p, const char *end) const;

    bool ground() const { return m_state == Parser::Normal && !m_swallow; }
    // Text printed now decodes one character per byte as Windows-1252 shows
    // it, with nothing to insert and no shift pending.
    bool plainText() const
    {
        return ground() && m_single == 0 && m_sets[m_gl] != Set::Other && !m_insert && !m_origin;
    }
    bool protectedCells() const { return m_protected; }

private:
    enum class Parser : quint8 { Normal, CsiLeader, CsiArgs, CsiIntermed, Esc, String, EscInString };
    // What a character set makes of ASCII: as it is (UTF-8 or US-ASCII) or
    // other characters (line drawing, UK).
    enum class Set : quint8 { Utf8, Ascii, Other };
    static constexpr int kIntermedMax = 16;
    static constexpr int kLeaderMax = 16;
    static constexpr int kArgsMax = 16;
    static constexpr quint64 kArgMissing = (quint64(1) << 31) - 1;
    static constexpr quint64 kArgMore = quint64(1) << 31;
    static constexpr quint64 kArgMask = ~quint32(1u << 31);

    void control(quint8 c);
    void escape(quint8 final);
    void csi(quint8 command);
    void text(quint8 c);
    Step swallow(quint8 c);
    void addIntermediate(quint8 c);

    Parser m_state = Parser::Normal;
    int m_intermedLen = 0;
    char m_intermed = 0; // the first intermediate byte
    int m_leaderLen = 0;
    char m_leader = 0;
    int m_argi = 0;
    quint64 m_arg0 = 0; // the first parameter, the only one looked at

    bool m_swallow = false; // the rest of an oversized sequence is being left out

    std::array<Set, 4> m_sets{Set::Utf8, Set::Utf8, Set::Utf8, Set::Utf8};
    int m_gl = 0;
    int m_single = 0;
    bool m_insert = false;
    bool m_origin = false;
    bool m_protected = false;
};

} // namespace qmx
