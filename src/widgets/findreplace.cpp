#include "findreplace.h"

#include "cp1252.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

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

// ---- dialog ----

frmFind::frmFind(QsciScintilla *editor, QWidget *parent) : QDialog(parent), m_ed(editor)
{
    setObjectName(QStringLiteral("frmFind"));
    txtFind = new QLineEdit(this);
    txtReplace = new QLineEdit(this);
    auto *lblFind = new QLabel(QStringLiteral("Fi&nd what:"), this);
    lblFind->setBuddy(txtFind);
    auto *lblReplace = new QLabel(QStringLiteral("Re&place with:"), this);
    lblReplace->setBuddy(txtReplace);
    chkMatchCase = new QCheckBox(QStringLiteral("Match &case"), this);
    chkWholeWord = new QCheckBox(QStringLiteral("Match &whole word only"), this);
    chkWrap = new QCheckBox(QStringLiteral("W&rap around"), this);
    auto *fraDirection = new QGroupBox(QStringLiteral("Direction"), this);
    optUp = new QRadioButton(QStringLiteral("&Up"), fraDirection);
    optDown = new QRadioButton(QStringLiteral("&Down"), fraDirection);
    auto *dirLayout = new QHBoxLayout(fraDirection);
    dirLayout->addWidget(optUp);
    dirLayout->addWidget(optDown);
    cmdFindNext = new QPushButton(QStringLiteral("&Find Next"), this);
    cmdReplace = new QPushButton(QStringLiteral("&Replace"), this);
    cmdReplaceAll = new QPushButton(QStringLiteral("Replace &All"), this);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    lblStatus = new QLabel(this);
    lblStatus->setWordWrap(true);
    cmdFindNext->setDefault(true);

    auto *boxes = new QGridLayout;
    boxes->addWidget(lblFind, 0, 0);
    boxes->addWidget(txtFind, 0, 1);
    m_replaceRow = new QWidget(this);
    auto *replaceRow = new QHBoxLayout(m_replaceRow);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    replaceRow->addWidget(lblReplace);
    replaceRow->addWidget(txtReplace, 1);
    boxes->addWidget(m_replaceRow, 1, 0, 1, 2);
    auto *options = new QVBoxLayout;
    options->addWidget(chkMatchCase);
    options->addWidget(chkWholeWord);
    options->addWidget(chkWrap);
    auto *left = new QVBoxLayout;
    left->addLayout(boxes);
    auto *optionRow = new QHBoxLayout;
    optionRow->addLayout(options);
    optionRow->addWidget(fraDirection);
    left->addLayout(optionRow);
    left->addWidget(lblStatus);
    left->addStretch(1);
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {cmdFindNext, cmdReplace, cmdReplaceAll, cmdCancel})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);

    connect(cmdFindNext, &QPushButton::clicked, this, &frmFind::cmdFindNext_Click);
    connect(cmdReplace, &QPushButton::clicked, this, &frmFind::cmdReplace_Click);
    connect(cmdReplaceAll, &QPushButton::clicked, this, &frmFind::cmdReplaceAll_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(txtFind, &QLineEdit::textChanged, this, [this] { txtFind_Change(); });
}

void frmFind::Open(bool replace)
{
    m_replace = replace;
    setWindowTitle(replace ? QStringLiteral("Replace") : QStringLiteral("Find"));
    m_replaceRow->setVisible(replace);
    cmdReplace->setVisible(replace);
    cmdReplaceAll->setVisible(replace);

    const FindRequest &last = lastFind();
    QString what = last.what;
    if (m_ed && m_ed->hasSelectedText()) {
        const QString sel = m_ed->selectedText();
        if (!sel.contains(QLatin1Char('\n')) && !sel.contains(QLatin1Char('\r')))
            what = sel;
    }
    txtFind->setText(what);
    txtReplace->setText(last.with);
    chkMatchCase->setChecked(last.options.matchCase);
    chkWholeWord->setChecked(last.options.wholeWord);
    chkWrap->setChecked(last.options.wrapAround);
    (last.options.backwards ? optUp : optDown)->setChecked(true);
    lblStatus->clear();
    txtFind_Change();
    show();
    raise();
    activateWindow();
    txtFind->setFocus();
    txtFind->selectAll();
}

FindRequest frmFind::request() const
{
    FindRequest r;
    r.what = txtFind->text();
    r.with = txtReplace->text();
    r.options.matchCase = chkMatchCase->isChecked();
    r.options.wholeWord = chkWholeWord->isChecked();
    r.options.wrapAround = chkWrap->isChecked();
    r.options.backwards = optUp->isChecked();
    return r;
}

void frmFind::txtFind_Change()
{
    const bool any = !txtFind->text().isEmpty();
    for (QPushButton *b : {cmdFindNext, cmdReplace, cmdReplaceAll})
        b->setEnabled(any);
}

void frmFind::showResult(FindResult r, const QString &what)
{
    lblStatus->setText(strFind_Result(r, what));
    if (r == FindResult::NotFound)
        QApplication::beep();
}

void frmFind::cmdFindNext_Click()
{
    if (!m_ed)
        return;
    lastFind() = request();
    showResult(FindReplace(m_ed).findNext(lastFind().what, lastFind().options), lastFind().what);
}

void frmFind::cmdReplace_Click()
{
    if (!m_ed)
        return;
    lastFind() = request();
    const FindRequest &r = lastFind();
    showResult(FindReplace(m_ed).replace(r.what, r.with, r.options), r.what);
}

void frmFind::cmdReplaceAll_Click()
{
    if (!m_ed)
        return;
    lastFind() = request();
    const FindRequest &r = lastFind();
    const int n = FindReplace(m_ed).replaceAll(r.what, r.with, r.options);
    if (n == 0)
        showResult(FindResult::NotFound, r.what);
    else
        lblStatus->setText(n == 1 ? QStringLiteral("1 replacement made.")
                                  : QStringLiteral("%1 replacements made.").arg(n));
}

} // namespace qmx
