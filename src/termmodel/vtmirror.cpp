/*
 * Follows, byte by byte, the parser states and the few terminal modes that decide whether text can
 * go straight into the cells. step() runs the escape, CSI and string state machine and hands
 * completed pieces to control(), escape() and csi(), which update character sets, locking and
 * single shifts, insert, origin and protection; text() settles a pending single shift. When a CSI
 * has more parameters than there is room for, step() returns Cancel and swallow() drops bytes
 * until the sequence's final byte. skipText() lets callers jump over printable runs only when none
 * of those bytes could change this state.
 */
#include "vtmirror.h"

#include <cstring>

namespace qmx {

// Parser fields (m_state, m_swallow, arguments) are left alone, so an ESC c keeps the parser in
// step; all four sets go back to Utf8 and G0 becomes GL.
void VtMirror::resetState()
{
    m_sets.fill(Set::Utf8);
    m_gl = 0;
    m_single = 0;
    m_insert = false;
    m_origin = false;
    m_protected = false;
}

const char *VtMirror::skipText(const char *p, const char *end) const
{
    // Outside ground, while swallowing, or with a single shift pending, every byte may change the
    // state, so none may be skipped.
    if (m_state != Parser::Normal || m_swallow || m_single != 0)
        return p;
    return printableEnd(p, end);
}

VtMirror::Step VtMirror::step(quint8 c)
{
    if (m_swallow)
        return swallow(c);
    // NUL and DEL are ignored in every state and leave it as it was.
    if (c == 0x00 || c == 0x7F)
        return Step::Pass;
    if (c == 0x18 || c == 0x1A) {
        m_state = Parser::Normal;
        return Step::Pass;
    }
    if (c == 0x1B) {
        m_intermedLen = 0;
        // An ESC inside a string may begin ST (ESC \); anywhere else it starts a new escape and
        // abandons any half-read sequence.
        m_state = m_state == Parser::String ? Parser::EscInString : Parser::Esc;
        return Step::Pass;
    }
    // C0 controls act even in the middle of a sequence; BEL is the exception inside a string,
    // where it ends the string instead.
    if (c < 0x20 && !(c == 0x07 && m_state == Parser::String)) {
        control(c); // executed in every state
        return Step::Pass;
    }
    switch (m_state) {
    case Parser::EscInString:
        if (c == 0x5C) {
            m_state = Parser::Normal;
            return Step::Pass;
        }
        // Any other byte after ESC in a string abandons the string and is read as the byte after a
        // plain ESC.
        m_state = Parser::Esc;
        [[fallthrough]];
    case Parser::Esc:
        if (c == 'P' || c == ']') {
            m_state = Parser::String;
        } else if (c == '[') {
            m_leaderLen = 0;
            m_state = Parser::CsiLeader;
        } else if (c >= 0x20 && c <= 0x2F) {
            addIntermediate(c);
        } else if (m_intermedLen == 0 && c >= 0x40 && c < 0x60) {
            control(quint8(c + 0x40));
            m_state = Parser::Normal;
        } else if (c >= 0x30 && c < 0x7F) {
            escape(c);
            m_state = Parser::Normal;
        }
        return Step::Pass;
    case Parser::CsiLeader:
        // Private markers '<' '=' '>' '?': only the first is kept, and the count stops growing
        // once it reaches kLeaderMax - 1.
        if (c >= 0x3C && c <= 0x3F) {
            if (m_leaderLen < kLeaderMax - 1) {
                if (m_leaderLen == 0)
                    m_leader = char(c);
                ++m_leaderLen;
            }
            return Step::Pass;
        }
        m_argi = 0;
        // The first parameter starts missing, so "CSI h" can be told apart from "CSI 0 h".
        m_arg0 = kArgMissing;
        m_state = Parser::CsiArgs;
        [[fallthrough]];
    case Parser::CsiArgs:
        if (c >= '0' && c <= '9') {
            if (m_argi == 0) {
                if (m_arg0 == kArgMissing)
                    m_arg0 = 0;
                // "CSI 12" builds 0, then 1, then 12; digits of later parameters are not kept,
                // only their separators are counted.
                m_arg0 = m_arg0 * 10 + quint64(c - '0'); // wraps as libvterm's long does
            }
            return Step::Pass;
        }
        if (c == ':') {
            // A colon marks a sub-parameter with the kArgMore bit on the first parameter, then
            // counts like a separator.
            if (m_argi == 0)
                m_arg0 |= kArgMore;
            c = ';';
        }
        if (c == ';') {
            // With kArgsMax 16, fifteen separators (sixteen parameters) are taken; the sixteenth
            // cancels the sequence.
            if (m_argi + 1 >= kArgsMax) {
                // libvterm would write past its parameters; the sequence is
                // cancelled and its rest left out.
                m_swallow = true;
                m_state = Parser::Normal;
                return Step::Cancel;
            }
            ++m_argi;
            return Step::Pass;
        }
        // Any other byte ends the parameters; the increment counts the last one.
        ++m_argi;
        m_intermedLen = 0;
        m_state = Parser::CsiIntermed;
        [[fallthrough]];
    case Parser::CsiIntermed:
        if (c >= 0x20 && c <= 0x2F) {
            addIntermediate(c);
            return Step::Pass;
        }
        // Only a final byte dispatches; any other byte here ends the sequence with no effect.
        if (c >= 0x40 && c <= 0x7E)
            csi(c);
        m_state = Parser::Normal; // ended, or not a valid sequence
        return Step::Pass;
    case Parser::String:
        if (c == 0x07)
            m_state = Parser::Normal;
        return Step::Pass;
    case Parser::Normal:
        // In ground state a byte only matters for a pending single shift.
        text(c);
        return Step::Pass;
    }
    return Step::Pass;
}

void VtMirror::addIntermediate(quint8 c)
{
    // Only the first intermediate is kept; the length saturates at kIntermedMax - 1 so that more
    // than one can still be detected.
    if (m_intermedLen < kIntermedMax - 1) {
        if (m_intermedLen == 0)
            m_intermed = char(c);
        ++m_intermedLen;
    }
}

// The rest of a cancelled sequence: its parameters and final byte.
VtMirror::Step VtMirror::swallow(quint8 c)
{
    // ESC, CAN and SUB end the swallow and are stepped normally, so a sequence that follows is not
    // lost.
    if (c == 0x1B || c == 0x18 || c == 0x1A) {
        m_swallow = false;
        return step(c);
    }
    if (c < 0x20 || c == 0x7F) {
        control(c);
        return Step::Pass;
    }
    // Parameter and intermediate bytes (0x20..0x3F) are dropped and the swallow goes on.
    if (c >= 0x40) // final byte, or a byte no sequence holds
        m_swallow = false;
    return Step::Drop;
}

void VtMirror::control(quint8 c)
{
    switch (c) {
    case 0x0E: // LS1
        m_gl = 1;
        break;
    case 0x0F: // LS0
        m_gl = 0;
        break;
    case 0x8E: // SS2
        m_single = 2;
        break;
    case 0x8F: // SS3
        m_single = 3;
        break;
    default:
        break;
    }
}

void VtMirror::escape(quint8 final)
{
    // With an intermediate, the switch goes on that byte, so ESC ( B designates US-ASCII into G0;
    // without one, it goes on the final byte.
    const char first = m_intermedLen > 0 ? m_intermed : char(final);
    switch (first) {
    case '(':
    case ')':
    case '*':
    case '+': // designate a character set, if libvterm knows it
        // '(' ')' '*' '+' index G0..G3; 'B' keeps ASCII as it is, '0' and 'A' remap it, and any
        // other final leaves the set unchanged.
        if (m_intermedLen == 1) {
            Set &set = m_sets[size_t(first - '(')];
            if (final == 'B')
                set = Set::Ascii;
            else if (final == '0' || final == 'A')
                set = Set::Other;
        }
        break;
    case 'c': // RIS
        resetState();
        break;
    case 'n': // LS2
        m_gl = 2;
        break;
    case 'o': // LS3
        m_gl = 3;
        break;
    default:
        break;
    }
}

void VtMirror::csi(quint8 command)
{
    // More than one private marker, or a marker other than '?' or '>', makes the sequence ignored.
    if (m_leaderLen > 1 || (m_leaderLen == 1 && m_leader != '?' && m_leader != '>'))
        return;
    const char leader = m_leaderLen == 1 ? m_leader : 0;
    char inter = 0;
    if (m_intermedLen > 0) {
        inter = m_intermed;
        // Only a single intermediate, one of space, '"', '$' or '\'', is accepted.
        if (m_intermedLen > 1 || std::strchr(" \"$'", inter) == nullptr)
            return;
    }
    const quint64 arg = m_arg0 & kArgMask;
    const bool missing = arg == kArgMissing;
    // Only the first parameter is checked: "CSI 4;20 h" sets insert mode, "CSI 20;4 h" does not.
    if (inter == 0 && (command == 'h' || command == 'l') && !missing) {
        if (leader == 0 && arg == 4) // IRM
            m_insert = command == 'h';
        else if (leader == '?' && arg == 6) // DECOM
            m_origin = command == 'h';
    } else if (inter == '"' && leader == 0 && command == 'q') { // DECSCA
        // No parameter counts as 0; 0 and 2 unprotect, 1 protects, and other values leave
        // protection as it was.
        const quint64 val = missing ? 0 : arg;
        if (val == 0 || val == 2)
            m_protected = false;
        else if (val == 1)
            m_protected = true;
    }
}

// Text in ground state: a pending single shift takes the next character.
void VtMirror::text(quint8 c)
{
    if (m_single == 0)
        return;
    if (m_sets[size_t(m_single)] == Set::Utf8) {
        m_single = 0; // whole sequences arrive together, so a character results
    } else if (c < 0x80 || (c >= 0xA0 && c != 0xFF)) {
        m_single = 0; // a 94-character set decodes it (8-bit bytes as their 7-bit code)
    }
    // else libvterm skips the byte and the shift stays
}

} // namespace qmx
