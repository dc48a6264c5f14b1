/*
 * Asks File New for the name of a file to edit and whether it opens in a window of its own,
 * handing both back through shared holders instead of a return value. strAsk_New_File prepares the
 * holders, runs frmOpenEdit modally and then reads the new-file holder back. The dialog writes the
 * holders only in cmdCommand_Click, and reject() routes every other way of closing into Cancel.
 * The current-directory label is refitted on show, activation and resize, because both the
 * directory and the label's width can change between those events.
 */
#include "openedit.h"

#include "documents.h"
#include "filedialogs.h"
#include "helpers.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qmx {

bool bNew_Window_Choice() { return G().NewWindowChoice; }
void Set_New_Window_Choice(bool on) { G().NewWindowChoice = on; }

// Example: "prog.kvx" typed with "/home/u" as the current directory gives "/home/u/prog.kvx", with
// native separators. Any name containing ':' and an empty name are returned unchanged.
QString strNew_File_Path(const QString &typed)
{
    // "C:prog.kvx" names a drive of its own and stays as typed.
    if (typed.isEmpty() || typed.contains(u':') || QDir::isAbsolutePath(typed))
        return typed;
    return QDir::toNativeSeparators(QDir::current().filePath(typed));
}

QString strAsk_New_File(QWidget *parent)
{
    // Edit index 0 means no edit window is current, so the box starts ticked; otherwise the choice
    // made last time stays.
    if (G().CurEditIdx == 0)
        Set_New_Window_Choice(true);
    // Form_Load copies this holder into the name box, so emptying it first makes the box start
    // empty.
    Store_Selected_File(FilePurpose::NewFile, QString());
    frmOpenEdit dlg(parent);
    dlg.exec();
    // By now the holder has either the full path stored by OK or "" from Cancel or any other
    // close.
    return strSelected_File(FilePurpose::NewFile);
}

frmOpenEdit::frmOpenEdit(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmOpenEdit"));
    setWindowTitle(QStringLiteral("Open a New file for editing"));
    txtFileName = new QLineEdit(this);
    txtFileName->setObjectName(QStringLiteral("txtFileName"));
    chkNewWindow = new QCheckBox(QStringLiteral("Create New Window"), this);
    chkNewWindow->setObjectName(QStringLiteral("chkNewWindow"));
    lblCurrentDir = new QLabel(this);
    lblCurrentDir->setObjectName(QStringLiteral("lblCurrentDir"));
    lblCurrentDir->setMinimumWidth(240);
    // The order of the captions matches the Command values, so cmdCommand[i] is the button for
    // Command(i).
    const char *captions[] = {"Browse...", "OK", "Cancel"};
    for (int i = 0; i < 3; ++i) {
        cmdCommand[i] = new QPushButton(QString::fromLatin1(captions[i]), this);
        cmdCommand[i]->setObjectName(QStringLiteral("cmdCommand_%1").arg(i));
        // With no button taking the default on focus, Return in the name box is handled only by
        // txtFileName_Enter.
        cmdCommand[i]->setAutoDefault(false);
        const auto command = Command(i);
        connect(cmdCommand[i], &QPushButton::clicked, this, [this, command] { cmdCommand_Click(command); });
    }

    auto *row = new QHBoxLayout;
    row->addWidget(txtFileName, 1);
    row->addWidget(button(Command::Browse));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(chkNewWindow);
    buttons->addStretch(1);
    buttons->addWidget(button(Command::OK));
    buttons->addWidget(button(Command::Cancel));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblCurrentDir);
    layout->addLayout(row);
    layout->addLayout(buttons);

    connect(txtFileName, &QLineEdit::textChanged, this, [this] { txtFileName_Change(); });
    connect(txtFileName, &QLineEdit::returnPressed, this, [this] { txtFileName_Enter(); });
    Form_Load();
}

void frmOpenEdit::Form_Load()
{
    txtFileName->setText(strSelected_File(FilePurpose::NewFile));
    chkNewWindow->setChecked(bNew_Window_Choice());
    // setText above emits no change when the text stays empty, so the enabled state is set
    // explicitly here.
    txtFileName_Change();
    const GlobalState &g = G();
    const int i = g.CurCommIdx;
    // Index 0 and any index past CommDocs mean there is no terminal, which gives Korvex. The kind
    // is read once, so Browse does not see terminal changes made while the dialog is open.
    m_dialogDevice = i > 0 && i < g.CommDocs.size() ? deviceKind(g.CommDocs.at(i).Device) : DeviceKind::Korvex;
    Form_Activate();
}

void frmOpenEdit::Form_Activate()
{
    lblCurrentDir->setText(
        strFit_Path(QDir::toNativeSeparators(QDir::currentPath()), lblCurrentDir->fontMetrics(), lblCurrentDir->width()));
}

bool frmOpenEdit::event(QEvent *e)
{
    // At construction the label may still have only its minimum width, so the path is refitted
    // once the window is really shown.
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show)
        Form_Activate();
    return QDialog::event(e);
}

void frmOpenEdit::resizeEvent(QResizeEvent *e)
{
    // The base runs first so that width() already reports the new size when the path is fitted.
    QDialog::resizeEvent(e);
    Form_Activate();
}

void frmOpenEdit::txtFileName_Change()
{
    const bool named = !txtFileName->text().isEmpty();
    button(Command::OK)->setEnabled(named);
    chkNewWindow->setEnabled(named);
}

void frmOpenEdit::txtFileName_Enter()
{
    // An empty box has nothing to open; "OK" is disabled then as well.
    if (button(Command::OK)->isEnabled())
        cmdCommand_Click(Command::OK);
}

void frmOpenEdit::cmdCommand_Click(Command command)
{
    switch (command) {
    case Command::Browse:
        // The box changes only when bGet_File reports a choice, so a cancelled browse keeps
        // whatever name was typed.
        Store_Selected_File(FilePurpose::NewFile, QString());
        if (bGet_File(FilePurpose::NewFile, FileDialogMode::Open, m_dialogDevice, this))
            txtFileName->setText(strSelected_File(FilePurpose::NewFile));
        break;
    case Command::OK:
        // The name is made full against the current directory as it is when OK is pressed.
        Store_Selected_File(FilePurpose::NewFile, strNew_File_Path(txtFileName->text()));
        Set_New_Window_Choice(chkNewWindow->isChecked());
        accept();
        break;
    case Command::Cancel:
        Store_Selected_File(FilePurpose::NewFile, QString());
        Set_New_Window_Choice(false);
        // The base reject is called directly, because this->reject() would lead straight back into
        // Cancel.
        QDialog::reject();
        break;
    }
}

// Escape and the window's close button both reach reject(), so they clear the holder and the
// choice just as Cancel does.
void frmOpenEdit::reject() { cmdCommand_Click(Command::Cancel); }

} // namespace qmx
