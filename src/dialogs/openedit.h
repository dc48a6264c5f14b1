#pragma once

#include "kinds.h"

#include <QDialog>
#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qmx {

// "Open a New file for editing": asks File New for the name of a file to
// edit and whether it gets a window of its own. The chosen name goes into
// the new-file holder (strSelected_File(FilePurpose::NewFile)), the
// new-window choice into bNew_Window_Choice(); File New reads both after
// the dialog closed. Closing the dialog any other way is Cancel.
//
// Controls by object name: "txtFileName", "chkNewWindow", "lblCurrentDir",
// and the buttons "cmdCommand_0" (Browse...), "cmdCommand_1" (OK),
// "cmdCommand_2" (Cancel).
class frmOpenEdit : public QDialog {
    Q_OBJECT
public:
    // The buttons; a value is the button's index in cmdCommand.
    enum class Command { Browse = 0, OK = 1, Cancel = 2 };

    explicit frmOpenEdit(QWidget *parent = nullptr);

    // Device kind whose program-file settings Browse uses: the current
    // terminal's at load, Korvex without one.
    DeviceKind dialogDevice() const { return m_dialogDevice; }

    void cmdCommand_Click(Command command);
    void reject() override;

protected:
    bool event(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void Form_Load();
    void Form_Activate();
    void txtFileName_Change();
    void txtFileName_Enter();

    QPushButton *button(Command command) const { return cmdCommand.at(size_t(command)); }

    QLineEdit *txtFileName = nullptr;
    QCheckBox *chkNewWindow = nullptr;
    QLabel *lblCurrentDir = nullptr;
    std::array<QPushButton *, 3> cmdCommand{};
    DeviceKind m_dialogDevice = DeviceKind::Korvex;
};

// The new-window choice of the last use of the dialog.
bool bNew_Window_Choice();
// File New sets it before showing the dialog (ticks "Create New Window").
void Set_New_Window_Choice(bool on);

// File New's question: the new-file holder emptied, the new-window choice
// set when no edit window is current (kept from last time otherwise), the
// dialog shown modally. Returns the chosen name, "" when cancelled;
// bNew_Window_Choice() then tells whether a window of its own was asked for.
QString strAsk_New_File(QWidget *parent = nullptr);

// A name typed in the dialog made a full path: a name without a drive or
// root is taken in the current directory.
QString strNew_File_Path(const QString &typed);

} // namespace qmx
