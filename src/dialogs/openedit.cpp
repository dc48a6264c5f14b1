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

namespace {
bool &newWindowChoice()
{
    static bool on = false;
    return on;
}
} // namespace

bool bNew_Window_Choice() { return newWindowChoice(); }
void Set_New_Window_Choice(bool on) { newWindowChoice() = on; }

QString strNew_File_Path(const QString &typed)
{
    // "C:prog.kvx" names a drive of its own and stays as typed.
    if (typed.isEmpty() || typed.contains(u':') || QDir::isAbsolutePath(typed))
        return typed;
    return QDir::toNativeSeparators(QDir::current().filePath(typed));
}

QString strAsk_New_File(QWidget *parent)
{
    if (G().CurEditIdx == 0)
        Set_New_Window_Choice(true);
    Store_Selected_File(FilePurpose::NewFile, QString());
    frmOpenEdit dlg(parent);
    dlg.exec();
    return strSelected_File(FilePurpose::NewFile);
}

frmOpenEdit::frmOpenEdit(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Open a New file for editing"));
    txtFileName = new QLineEdit(this);
    chkNewWindow = new QCheckBox(QStringLiteral("Create New Window"), this);
    lblCurrentDir = new QLabel(this);
    lblCurrentDir->setMinimumWidth(240);
    const char *captions[] = {"Browse...", "OK", "Cancel"};
    for (int i = 0; i < 3; ++i) {
        cmdCommand[i] = new QPushButton(QString::fromLatin1(captions[i]), this);
        cmdCommand[i]->setAutoDefault(false);
        connect(cmdCommand[i], &QPushButton::clicked, this, [this, i] { cmdCommand_Click(i); });
    }

    auto *row = new QHBoxLayout;
    row->addWidget(txtFileName, 1);
    row->addWidget(cmdCommand[0]);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(chkNewWindow);
    buttons->addStretch(1);
    buttons->addWidget(cmdCommand[1]);
    buttons->addWidget(cmdCommand[2]);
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
    txtFileName_Change();
    const GlobalState &g = G();
    const int i = g.CurCommIdx;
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
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show)
        Form_Activate();
    return QDialog::event(e);
}

void frmOpenEdit::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    Form_Activate();
}

void frmOpenEdit::txtFileName_Change()
{
    const bool named = !txtFileName->text().isEmpty();
    cmdCommand[1]->setEnabled(named);
    chkNewWindow->setEnabled(named);
}

void frmOpenEdit::txtFileName_Enter()
{
    // An empty box has nothing to open; "OK" is disabled then as well.
    if (cmdCommand[1]->isEnabled())
        cmdCommand_Click(1);
}

void frmOpenEdit::cmdCommand_Click(int index)
{
    switch (index) {
    case 0:
        Store_Selected_File(FilePurpose::NewFile, QString());
        if (bGet_File(FilePurpose::NewFile, 0, m_dialogDevice, this))
            txtFileName->setText(strSelected_File(FilePurpose::NewFile));
        break;
    case 1:
        Store_Selected_File(FilePurpose::NewFile, strNew_File_Path(txtFileName->text()));
        Set_New_Window_Choice(chkNewWindow->isChecked());
        accept();
        break;
    case 2:
        Store_Selected_File(FilePurpose::NewFile, QString());
        Set_New_Window_Choice(false);
        QDialog::reject();
        break;
    default:
        break;
    }
}

void frmOpenEdit::reject() { cmdCommand_Click(2); }

} // namespace qmx
