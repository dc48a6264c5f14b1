#include "sourceview.h"

#include "cp1252.h"
#include "sourcelexer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>

namespace qmx {

namespace {

QsciScintilla::EolMode eolModeOf(const QByteArray &data)
{
    const qsizetype i = data.indexOf('\n');
    const qsizetype r = data.indexOf('\r');
    if (r >= 0 && (i < 0 || r < i))
        return (r + 1 < data.size() && data[r + 1] == '\n') ? QsciScintilla::EolWindows
                                                              : QsciScintilla::EolMac;
    if (i >= 0)
        return QsciScintilla::EolUnix;
    return QsciScintilla::EolWindows;   // program files are written with CR LF
}

// The text as the code page keeps it: characters Windows-1252 lacks become '?'
// (one for a character outside the 16-bit range too).
QString keepCodePage(const QString &s)
{
    if (std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return s;
    QString single;
    single.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            single += QLatin1Char('?');
            ++i;
        } else {
            single += s[i];
        }
    }
    return cp1252::decode(cp1252::encode(single));
}

// Qt creates a widget's accessibility interface when the widget is shown,
// screen reader or not. Once QScintilla's exists, every caret or display
// update counts the characters from the start of the document to the caret:
// tens of milliseconds a keystroke near the end of a long program. Without a
// screen reader an editor gets this plain one instead.
class PlainEditorAccessible : public QAccessibleWidget {
public:
    explicit PlainEditorAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::EditableText) {}
};

QAccessibleInterface *plainEditorAccessible(const QString &className, QObject *object)
{
    if (className != QLatin1String(SourceView::staticMetaObject.className()) || QAccessible::isActive())
        return nullptr;   // with a screen reader QScintilla's own interface serves
    return new PlainEditorAccessible(static_cast<QWidget *>(object));
}

} // namespace

SourceView::SourceView(QWidget *parent) : QsciScintilla(parent), m_lexer(new SourceLexer(this))
{
    // Asked before QScintilla's factory, which its constructor has installed.
    static const bool installed = (QAccessible::installFactory(plainEditorAccessible), true);
    Q_UNUSED(installed);
    setUtf8(true);
    setEolMode(EolWindows);
    setMarginWidth(1, 0);   // no symbol margin
    setLexer(m_lexer);

    connect(this, &QsciScintillaBase::SCN_SAVEPOINTLEFT, this, &SourceView::updateModified);
    connect(this, &QsciScintillaBase::SCN_SAVEPOINTREACHED, this, &SourceView::updateModified);
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, &SourceView::updateCaret);
    updateEventMask();

    applyLook();
}

SourceView::~SourceView() = default;

void SourceView::updateEventMask()
{
    // QScintilla answers every text-change notification with a count of the
    // characters from the start of the document, for accessibility: typing
    // near the end of a 100,000-line program would cost milliseconds a key.
    // Nothing here needs those notifications, so unless a screen reader is
    // listening they are not sent (and textChanged()/linesChanged() stay quiet).
    unsigned long mask = SC_MODEVENTMASKALL;
    if (!QAccessible::isActive())
        mask &= ~static_cast<unsigned long>(SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT | SC_PERFORMED_USER
                                            | SC_PERFORMED_UNDO | SC_PERFORMED_REDO | SC_MULTISTEPUNDOREDO
                                            | SC_LASTSTEPINUNDOREDO | SC_MULTILINEUNDOREDO | SC_STARTACTION);
    SendScintilla(SCI_SETMODEVENTMASK, mask);
}

void SourceView::focusInEvent(QFocusEvent *event)
{
    // A screen reader may have started since.
    updateEventMask();
    if (QAccessible::isActive()) {
        // Drop the plain interface; the next query makes QScintilla's.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(this);
        if (dynamic_cast<PlainEditorAccessible *>(iface))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    }
    QsciScintilla::focusInEvent(event);
}

template <typename Shared>
void SourceView::follow(QPointer<Shared> &slot, QMetaObject::Connection &conn, Shared *object)
{
    disconnect(conn);
    slot = object;
    if (object)
        conn = connect(object, &Shared::changed, this, &SourceView::scheduleRefresh);
}

void SourceView::setParams(SourceViewParams *params)
{
    follow(m_params, m_paramsConn, params);
    Refresh();
}

void SourceView::setTokenInfo(SourceTokenInfo *info)
{
    follow(m_tokenInfo, m_tokenConn, info);
    Refresh();
}

void SourceView::setLexParams(SourceLex *lex)
{
    follow(m_lex, m_lexConn, lex);
    m_lexer->setRules(lex);
    Refresh();
}

void SourceView::setColourise(bool on)
{
    if (on == m_lexer->colourise())
        return;
    m_lexer->setColourise(on);
    Refresh();
}

bool SourceView::Colourise() const
{
    return m_lexer->colourise();
}

void SourceView::applyLook()
{
    const SourceViewParams &p = m_params ? *m_params : m_defaultParams;
    const SourceTokenInfo &t = m_tokenInfo ? *m_tokenInfo : m_defaultTokenInfo;
    const QFont base = p.Font();
    const QColor text = colorFromWin(p.TextColor());
    const QColor back = colorFromWin(p.BackColor());

    for (int cls = 0; cls < TokenClassCount; ++cls) {
        QFont f = base;
        QColor fore = text, paper = back;
        // Default text and blanks take the document's own font and colours;
        // the other classes their token look.
        if (cls != TokDefault && cls != TokWhitespace) {
            f.setBold(t.StyleFlags(cls) & SourceTokenInfo::Bold);
            f.setItalic(t.StyleFlags(cls) & SourceTokenInfo::Italic);
            fore = colorFromWin(t.ForeColor(cls));
            paper = colorFromWin(t.BackColor(cls));
        }
        m_lexer->setFont(f, cls);
        m_lexer->setColor(fore, cls);
        m_lexer->setPaper(paper, cls);
    }
    m_lexer->setFont(base, STYLE_DEFAULT);
    m_lexer->setColor(text, STYLE_DEFAULT);
    m_lexer->setPaper(back, STYLE_DEFAULT);

    setCaretForegroundColor(text);
    setSelectionForegroundColor(colorFromWin(p.SelTextColor()));
    setSelectionBackgroundColor(colorFromWin(p.SelBackColor()));
    setTabWidth(std::max(1, p.TabWidth()));
    setIndentationsUseTabs(p.TabOption() == 0);
    setAutoIndent(p.AutoIndent());
}

void SourceView::Refresh()
{
    m_refreshPending = false;
    applyLook();
    // Drop all styling; Scintilla asks the lexer again for what it shows.
    SendScintilla(SCI_COLOURISE, 0UL, 0L);
    viewport()->update();
}

void SourceView::scheduleRefresh()
{
    // The program sets a dozen values in a row; recolour once.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshPending)
            Refresh();
    });
}

void SourceView::replaceText(const QByteArray &utf8)
{
    const bool readOnly = isReadOnly();
    setReadOnly(false);
    m_loading = true;
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_CLEARALL);
    SendScintilla(SCI_ADDTEXT, static_cast<uintptr_t>(utf8.size()), utf8.constData());
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETSAVEPOINT);
    SendScintilla(SCI_GOTOPOS, 0UL);
    m_forcedModified = false;
    m_loading = false;
    setReadOnly(readOnly);
    updateModified();
}

void SourceView::Initialize()
{
    replaceText({});
    setEolMode(EolWindows);
}

bool SourceView::LoadFile(const QString &path, QString *error)
{
    // A named pipe or a device would never end (or never start) the read.
    if (const QFileInfo info(path); info.exists() && !info.isFile()) {
        if (error)
            *error = info.isDir() ? QStringLiteral("it is a folder") : QStringLiteral("it is not a regular file");
        return false;
    }
    QFile file(path);
    QByteArray data;
    if (file.open(QIODevice::ReadOnly))
        data = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    replaceText(cp1252::decode(data).toUtf8());
    setEolMode(eolModeOf(data));
    return true;
}

int SourceView::NumLines() const
{
    return int(SendScintilla(SCI_GETLINECOUNT));
}

QString SourceView::textRange(long start, long end) const
{
    // By range, not SCI_GETTEXT/GETLINE: a NUL in the text must not end it.
    QByteArray buf(end - start + 1, Qt::Uninitialized);
    SendScintilla(SCI_GETTEXTRANGE, start, end, buf.data());
    return QString::fromUtf8(buf.constData(), end - start);
}

QString SourceView::GetLine(int index) const
{
    if (index < 0 || index >= NumLines())
        return {};
    return textRange(SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(index)),
                     SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(index)));
}

QByteArray SourceView::FileBytes() const
{
    return cp1252::encode(textRange(0, SendScintilla(SCI_GETLENGTH)));
}

long SourceView::positionOf(int line, int col) const
{
    line = std::max(line, 0);
    if (line >= NumLines())
        return SendScintilla(SCI_GETLENGTH);
    const long start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long end = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    if (col <= 0)
        return start;
    // 0 means "outside the document".
    const long pos = SendScintilla(SCI_POSITIONRELATIVE, static_cast<unsigned long>(start), long(col));
    return (pos <= start || pos > end) ? end : pos;
}

void SourceView::Insert(const QString &text, int line, int col)
{
    const QByteArray utf8 = keepCodePage(text).toUtf8();
    const long pos = positionOf(line, col);
    // Through the target, so a NUL in the text doesn't cut it short.
    SendScintilla(SCI_SETTARGETRANGE, static_cast<unsigned long>(pos), pos);
    SendScintilla(SCI_REPLACETARGET, static_cast<uintptr_t>(utf8.size()), utf8.constData());
}

bool SourceView::Modified() const
{
    return m_forcedModified || SendScintilla(SCI_GETMODIFY) != 0;
}

void SourceView::setModified(bool modified)
{
    // Scintilla can only be told "saved"; a forced true is kept here.
    m_forcedModified = modified;
    if (!modified)
        SendScintilla(SCI_SETSAVEPOINT);
    updateModified();
}

void SourceView::updateModified()
{
    if (m_loading)
        return;
    const bool now = Modified();
    if (now == m_lastModified)
        return;
    m_lastModified = now;
    emit modifiedChanged(now);
}

bool SourceView::CanUndo() const { return SendScintilla(SCI_CANUNDO) != 0; }
bool SourceView::CanRedo() const { return SendScintilla(SCI_CANREDO) != 0; }
void SourceView::Undo() { SendScintilla(SCI_UNDO); }
void SourceView::Redo() { SendScintilla(SCI_REDO); }
void SourceView::ClearUndoStack() { SendScintilla(SCI_EMPTYUNDOBUFFER); }

void SourceView::lineCol(long pos, int &line, int &col) const
{
    line = int(SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos)));
    const long start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    col = int(SendScintilla(SCI_COUNTCHARACTERS, static_cast<unsigned long>(start), pos));
}

void SourceView::GetCaretPos(int &line, int &col) const
{
    lineCol(SendScintilla(SCI_GETCURRENTPOS), line, col);
}

void SourceView::GetCaretPos(int &line, int &col, int &anchorLine, int &anchorCol) const
{
    GetCaretPos(line, col);
    lineCol(SendScintilla(SCI_GETANCHOR), anchorLine, anchorCol);
}

void SourceView::updateCaret()
{
    int line = 0, col = 0;
    GetCaretPos(line, col);
    if (line == m_caretLine && col == m_caretCol)
        return;
    m_caretLine = line;
    m_caretCol = col;
    emit caretMoved(line, col);
}

// Typing, input methods, paste and drop all come through the three handlers
// below, so text the code page can't hold never reaches the document.
void SourceView::keyPressEvent(QKeyEvent *event)
{
    const bool before = overwriteMode();
    const QString kept = keepCodePage(event->text());
    if (kept == event->text()) {
        QsciScintilla::keyPressEvent(event);
    } else {
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), kept, event->isAutoRepeat(),
                       ushort(event->count()));
        QsciScintilla::keyPressEvent(&copy);
        event->setAccepted(copy.isAccepted());
    }
    if (overwriteMode() != before)
        emit overwriteModeChanged(!before);
}

void SourceView::inputMethodEvent(QInputMethodEvent *event)
{
    const QString kept = keepCodePage(event->commitString());
    if (kept == event->commitString()) {
        QsciScintilla::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent copy(event->preeditString(), event->attributes());
    copy.setCommitString(kept, event->replacementStart(), event->replacementLength());
    QsciScintilla::inputMethodEvent(&copy);
    event->setAccepted(copy.isAccepted());
}

QByteArray SourceView::fromMimeData(const QMimeData *source, bool &rectangular) const
{
    const QByteArray utf8 = QsciScintilla::fromMimeData(source, rectangular);
    const QString text = QString::fromUtf8(utf8);
    const QString kept = keepCodePage(text);
    return kept == text ? utf8 : kept.toUtf8();
}

} // namespace qmx
