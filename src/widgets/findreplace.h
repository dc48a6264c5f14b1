#pragma once

#include <QByteArray>
#include <QString>

class QsciScintilla;

namespace qmx {

struct FindOptions {
    bool matchCase = false;
    bool wholeWord = false;
    bool wrapAround = true;
    bool backwards = false;
};

// A search as the operator last asked for it. One for the whole program, so
// Find Next (F3) in any edit window repeats it.
struct FindRequest {
    QString what;
    QString with;
    FindOptions options;
};
FindRequest &lastFind();

enum class FindResult {
    NotFound,
    Found,
    Wrapped,   // found after running past the end (the start, backwards)
};

// Find and replace in one editor's document. A match found is selected and
// scrolled into view; nothing is found for an empty search text.
class FindReplace {
public:
    explicit FindReplace(QsciScintilla *editor) : m_ed(editor) {}

    // From the end of the selection (its start, backwards); with wrapAround
    // the rest of the document after that.
    FindResult findNext(const QString &what, const FindOptions &opt);
    // The selection is replaced when it is a match, then the next match is
    // found. Nothing replaced and no match: NotFound.
    FindResult replace(const QString &what, const QString &with, const FindOptions &opt);
    // Every match in the whole document, undone as one step; the count.
    int replaceAll(const QString &what, const QString &with, const FindOptions &opt);

private:
    // First match within [from, to) (searching back when from > to); its
    // start, or -1. *end gets its end.
    long search(const QByteArray &what, long from, long to, int flags, long *end) const;
    long replaceTarget(const QByteArray &with) const;
    long length() const;
    void select(long start, long end) const;

    QsciScintilla *m_ed;
};

// What the status line says about a search.
QString strFind_Result(FindResult r, const QString &what);

} // namespace qmx
