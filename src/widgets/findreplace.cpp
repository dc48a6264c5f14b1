#include "findreplace.h"

#include "cp1252.h"

#include <Qsci/qsciscintilla.h>


namespace qmx {

namespace {
using Sci = QsciScintillaBase;

int searchFlags(const FindOptions &opt)
{
    return (opt.matchCase ? Sci::SCFIND_MATCHCASE : 0) | (opt.wholeWord ? Sci::SCFIND_WHOLEWORD : 0);
}

// What the editor would hold after typing the text: its file code page.
QByteArray documentText(const QString &text)
{
    return cp1252::decode(cp1252::encode(text)).toUtf8();
}

// A search text the document can hold; empty for one it cannot (a character
// outside the code page would otherwise look for '?').
QByteArray searchText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return documentText(text) == utf8 ? utf8 : QByteArray();
}
} // namespace

FindRequest &lastFind()
{
    static FindRequest last;
    return last;
}

long FindReplace::length() const
{
    return m_ed->SendScintilla(Sci::SCI_GETLENGTH);
}

long FindReplace::search(const QByteArray &what, long from, long to, int flags, long *end) const
{
    m_ed->SendScintilla(Sci::SCI_SETTARGETSTART, static_cast<unsigned long>(from));
    m_ed->SendScintilla(Sci::SCI_SETTARGETEND, static_cast<unsigned long>(to));
    m_ed->SendScintilla(Sci::SCI_SETSEARCHFLAGS, static_cast<unsigned long>(flags));
    const long pos = m_ed->SendScintilla(Sci::SCI_SEARCHINTARGET, static_cast<uintptr_t>(what.size()), what.constData());
    if (pos >= 0 && end)
        *end = m_ed->SendScintilla(Sci::SCI_GETTARGETEND);
    return pos;
}

long FindReplace::replaceTarget(const QByteArray &with) const
{
    m_ed->SendScintilla(Sci::SCI_REPLACETARGET, static_cast<uintptr_t>(with.size()), with.constData());
    return m_ed->SendScintilla(Sci::SCI_GETTARGETEND);
}

void FindReplace::select(long start, long end) const
{
    m_ed->SendScintilla(Sci::SCI_SETSEL, static_cast<unsigned long>(start), end);
    m_ed->SendScintilla(Sci::SCI_SCROLLCARET);
}

FindResult FindReplace::findNext(const QString &what, const FindOptions &opt)
{
    const QByteArray text = searchText(what);
    if (!m_ed || text.isEmpty())
        return FindResult::NotFound;
    const int flags = searchFlags(opt);
    const long len = length();
    // Backwards runs from the selection's start to 0 and wraps from the end;
    // forwards from its end to the end and wraps from 0.
    const long from = m_ed->SendScintilla(opt.backwards ? Sci::SCI_GETSELECTIONSTART : Sci::SCI_GETSELECTIONEND);
    const long to = opt.backwards ? 0 : len;
    const long wrapFrom = opt.backwards ? len : 0;
    long end = 0;
    long pos = search(text, from, to, flags, &end);
    FindResult result = FindResult::Found;
    if (pos < 0 && opt.wrapAround && from != wrapFrom) {
        pos = search(text, wrapFrom, to, flags, &end);
        result = FindResult::Wrapped;
    }
    if (pos < 0)
        return FindResult::NotFound;
    select(pos, end);
    return result;
}

FindResult FindReplace::replace(const QString &what, const QString &with, const FindOptions &opt)
{
    const QByteArray text = searchText(what);
    if (!m_ed || text.isEmpty())
        return FindResult::NotFound;
    const long selStart = m_ed->SendScintilla(Sci::SCI_GETSELECTIONSTART);
    const long selEnd = m_ed->SendScintilla(Sci::SCI_GETSELECTIONEND);
    long end = 0;
    if (selStart < selEnd && search(text, selStart, selEnd, searchFlags(opt), &end) == selStart && end == selEnd) {
        const long after = replaceTarget(documentText(with));
        // Searching back goes on before the replacement, forward after it.
        const long caret = opt.backwards ? selStart : after;
        select(caret, caret);
    }
    return findNext(what, opt);
}

int FindReplace::replaceAll(const QString &what, const QString &with, const FindOptions &opt)
{
    const QByteArray text = searchText(what);
    if (!m_ed || text.isEmpty())
        return 0;
    const QByteArray replacement = documentText(with);
    const int flags = searchFlags(opt);
    int count = 0;
    long pos = 0;
    long end = 0;
    m_ed->SendScintilla(Sci::SCI_BEGINUNDOACTION);
    while ((pos = search(text, pos, length(), flags, &end)) >= 0) {
        // Go on after the replacement, so a replacement that contains the
        // search text is not searched again.
        pos = replaceTarget(replacement);
        ++count;
    }
    m_ed->SendScintilla(Sci::SCI_ENDUNDOACTION);
    return count;
}

QString strFind_Result(FindResult r, const QString &what)
{
    switch (r) {
    case FindResult::NotFound:
        return QStringLiteral("Cannot find \"%1\".").arg(what);
    case FindResult::Wrapped:
        return QStringLiteral("Passed the end of the program; continued from the other end.");
    case FindResult::Found:
        break;
    }
    return {};
}

} // namespace qmx
