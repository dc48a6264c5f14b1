/*
 * Adapts the shared SourceLex rules to one QScintilla editor. When Scintilla asks for a range to
 * be styled, the range is first widened to whole lines. The text is then copied out and classified
 * by SourceLex::Lex, and the per-byte classes are written back in one call. The text and style
 * buffers are reused between calls unless a single call was large.
 */
#include "sourcelexer.h"

#include "sourcelex.h"
#include "tokeninfo.h"

#include <Qsci/qsciscintilla.h>

#include <cstring>

namespace qmx {

namespace {
// Requests above 256 KiB free their buffers afterwards; smaller ones keep them for the next call.
constexpr size_t kKeepBuffer = 256 * 1024;
} // namespace

SourceLexer::SourceLexer(QObject *parent) : QsciLexerCustom(parent) {}
SourceLexer::~SourceLexer() = default;

const char *SourceLexer::language() const
{
    return "Device program";
}

QString SourceLexer::description(int style) const
{
    // QsciScintilla only sets up styles that have a description.
    switch (style) {
    case TokDefault: return QStringLiteral("Default");
    case TokWhitespace: return QStringLiteral("Whitespace");
    case TokName: return QStringLiteral("LBL/VAR/FLG");
    case TokNumber: return QStringLiteral("Number");
    case TokHexNumber: return QStringLiteral("Hex number");
    case TokOperator: return QStringLiteral("Math/Logic");
    case TokComment: return QStringLiteral("Comment");
    case TokString: return QStringLiteral("String");
    // Style 8 gets a description too, so QsciScintilla sets it up like the others.
    case 8: return QStringLiteral("Unused");
    case TokBadChar: return QStringLiteral("Bad character");
    case TokKeyword: return QStringLiteral("Key Word");
    default: return {};
    }
}

void SourceLexer::setRules(const SourceLex *rules)
{
    m_rules = rules;
}

void SourceLexer::styleText(int start, int end)
{
    QsciScintilla *ed = editor();
    if (!ed)
        return;
    const long docLen = ed->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    long stop = std::min<long>(end, docLen);
    if (stop <= start)
        return;
    // Lines lex independently; finishing the last line keeps every restyle
    // starting at a clean line start.
    const long lastLine = ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, stop - 1);
    const long next = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, lastLine + 1);
    // For "abc\ndef\n" with start 0 and end 5, lastLine is 1 and next is 8, so bytes 0 to 7 are
    // styled. When there is no following line start within the document, the styling runs to the
    // document's end.
    stop = (next < 0 || next > docLen) ? docLen : std::max(stop, next);

    const size_t n = size_t(stop - start);
    m_styles.resize(n);
    // m_rules is a QPointer, so rules that have been destroyed read as null here and the text is
    // styled as plain.
    if (m_rules && m_colourise) {
        // One byte more than the range, because SCI_GETTEXTRANGE also writes a terminating NUL.
        m_text.resize(n + 1);
        ed->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, long(start), stop, m_text.data());
        m_rules->Lex(m_text.data(), qsizetype(n), m_styles.data());
    } else {
        std::memset(m_styles.data(), TokDefault, n);
    }
    ed->SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, static_cast<unsigned long>(start));
    ed->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX, static_cast<uintptr_t>(n),
                      static_cast<const char *>(m_styles.data()));
    // A full restyle of a big file needs megabytes; don't keep them per editor.
    if (n > kKeepBuffer) {
        // Swapping with an empty vector releases the capacity, which a resize alone would keep.
        std::vector<char>().swap(m_text);
        std::vector<char>().swap(m_styles);
    }
}

} // namespace qmx
