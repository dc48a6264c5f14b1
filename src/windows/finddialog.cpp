/*
 * A modeless Find and Replace dialog over one QScintilla editor. The constructor builds, lays out
 * and names the controls, then connects the buttons. Open() switches between find and replace by
 * showing or hiding the replace row and its two buttons, and fills the boxes from lastFind() or
 * from the editor's one-line selection. Each button handler first copies the controls into
 * lastFind() through request(), then runs a fresh FindReplace over the editor and reports the
 * outcome in lblStatus. m_ed is a QPointer, so once the editor is destroyed every handler returns
 * without acting.
 */
#include "finddialog.h"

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
    // Both radio buttons share the group box as parent, so Qt keeps them mutually exclusive.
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
    // As the default button, Find Next is what Enter triggers from either text box.
    cmdFindNext->setDefault(true);

    auto *boxes = new QGridLayout;
    boxes->addWidget(lblFind, 0, 0);
    boxes->addWidget(txtFind, 0, 1);
    // The replace label and box sit in one widget so Open() can hide or show both with a single
    // setVisible call.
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
    // The stretch keeps the controls at the top when the dialog is made taller.
    left->addStretch(1);
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {cmdFindNext, cmdReplace, cmdReplaceAll, cmdCancel})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
    // The controls by their names, for tests and accessibility tools.
    const std::pair<QObject *, const char *> controls[] = {
        {txtFind, "txtFind"},         {txtReplace, "txtReplace"},   {chkMatchCase, "chkMatchCase"},
        {chkWholeWord, "chkWholeWord"}, {chkWrap, "chkWrap"},         {optUp, "optUp"},
        {optDown, "optDown"},         {cmdFindNext, "cmdFindNext"}, {cmdReplace, "cmdReplace"},
        {cmdReplaceAll, "cmdReplaceAll"}, {cmdCancel, "cmdCancel"}, {lblStatus, "lblStatus"},
    };
    for (const auto &[control, name] : controls)
        control->setObjectName(QLatin1String(name));

    connect(cmdFindNext, &QPushButton::clicked, this, &frmFind::cmdFindNext_Click);
    connect(cmdReplace, &QPushButton::clicked, this, &frmFind::cmdReplace_Click);
    connect(cmdReplaceAll, &QPushButton::clicked, this, &frmFind::cmdReplaceAll_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // textChanged carries the new text, which txtFind_Change does not take, so a lambda adapts it;
    // the buttons stay disabled while the box is empty.
    connect(txtFind, &QLineEdit::textChanged, this, [this] { txtFind_Change(); });
}

void frmFind::Open(bool replace)
{
    // replaceMode() reads this back.
    m_replace = replace;
    setWindowTitle(replace ? QStringLiteral("Replace") : QStringLiteral("Find"));
    m_replaceRow->setVisible(replace);
    cmdReplace->setVisible(replace);
    cmdReplaceAll->setVisible(replace);

    // lastFind() returns a reference to the stored last request, which each button handler
    // overwrites.
    const FindRequest &last = lastFind();
    QString what = last.what;
    if (m_ed && m_ed->hasSelectedText()) {
        const QString sel = m_ed->selectedText();
        // A selection that spans lines is ignored, so a two-line selection leaves the last search
        // text in the box.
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
    // Called directly because setText emits textChanged only when the text actually changes, and
    // the button states must match the box on every open.
    txtFind_Change();
    // show, raise and activateWindow together bring an already open dialog to the front.
    show();
    raise();
    activateWindow();
    txtFind->setFocus();
    // With the text selected, typing replaces the old search at once.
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
    // Only optUp is read; backwards is true exactly when Up is checked.
    r.options.backwards = optUp->isChecked();
    return r;
}

void frmFind::txtFind_Change()
{
    // The Replace buttons are disabled as well, even while hidden in find mode.
    const bool any = !txtFind->text().isEmpty();
    for (QPushButton *b : {cmdFindNext, cmdReplace, cmdReplaceAll})
        b->setEnabled(any);
}

void frmFind::showResult(FindResult r, const QString &what)
{
    // A NotFound result also beeps; every other result only updates the text.
    lblStatus->setText(strFind_Result(r, what));
    if (r == FindResult::NotFound)
        QApplication::beep();
}

void frmFind::cmdFindNext_Click()
{
    if (!m_ed)
        return;
    // The request is stored before searching, so the next Open() and the other buttons start from
    // these settings.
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
    // For example, 3 replacements give "3 replacements made."; 0 falls back to the NotFound
    // message and its beep.
    const int n = FindReplace(m_ed).replaceAll(r.what, r.with, r.options);
    if (n == 0)
        showResult(FindResult::NotFound, r.what);
    else
        lblStatus->setText(n == 1 ? QStringLiteral("1 replacement made.")
                                  : QStringLiteral("%1 replacements made.").arg(n));
}

} // namespace qmx
