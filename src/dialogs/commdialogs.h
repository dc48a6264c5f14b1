#pragma once

#include "records.h"

#include <QDialog>
#include <QList>
#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace qmx {

// Called when a dialog has written new values into the record it edits, so
// the preferences dialog can mark its page changed and offer Apply.
using SettingsChanged = std::function<void()>;

// The dialogs' controls are private; tests find them by object name (the
// control's name, arrays as name_index).
//
// Base of the two terminal-settings dialogs: check boxes whose loaded values
// are kept, one "changed" bit per box, OK enabled while any bit is set.
// OK writes back only when something changed; Cancel, Esc and the window's
// close button write nothing.
class CommOptionDialog : public QDialog {
    Q_OBJECT
public:
    // True once OK has written the boxes into the record.
    bool written() const { return m_written; }
    // The changed bits, bit n for the n-th box added.
    quint32 changedBits() const { return m_changed; }

protected:
    CommOptionDialog(CommRec &work, SettingsChanged changed, QWidget *parent);

    // Adds a box ticked as loaded; its click maintains the box's changed bit.
    QCheckBox *addBox(const QString &name, const QString &text, bool loaded);
    // The OK (index 0) and "Cancel" (index 1) buttons, named name_0 / name_1.
    std::array<QPushButton *, 2> makeButtons(const QString &name);
    // Copies the boxes into the record.
    virtual void writeBack() = 0;

    CommRec &m_work;

private:
    void boxClicked(int bit);
    void buttonClicked(int index);

    SettingsChanged m_settingsChanged;
    QList<QCheckBox *> m_boxes;
    QList<bool> m_loaded;
    quint32 m_changed = 0;
    QPushButton *m_ok = nullptr;
    bool m_written = false;
};

// "RS 232 Control Lines": the RTS and DTR lines of a terminal's settings.
// The lines reach the port when the settings are applied to the terminal.
class frmControlLines : public CommOptionDialog {
    Q_OBJECT
public:
    explicit frmControlLines(CommRec &work, SettingsChanged changed = {}, QWidget *parent = nullptr);

protected:
    void writeBack() override;

private:
    QCheckBox *chkRTS = nullptr;
    QCheckBox *chkDTR = nullptr;
    std::array<QPushButton *, 2> cmdCtrlLines{};   // 0 OK, 1 Cancel
};

// "Comm. Character Translation": line-end translation and hexadecimal display.
class frmTranslate : public CommOptionDialog {
    Q_OBJECT
public:
    explicit frmTranslate(CommRec &work, SettingsChanged changed = {}, QWidget *parent = nullptr);

protected:
    void writeBack() override;

private:
    QCheckBox *chkCR_Translate = nullptr;          // receive: CR => CRLF
    QCheckBox *chkTranslate_CR = nullptr;          // transmit: CR => CRLF
    QCheckBox *chkControl_to_Hex = nullptr;
    QCheckBox *chkNot_CRLF = nullptr;
    std::array<QCheckBox *, 2> chkDisplay_to_Hex{}; // 0: 20-7F, 1: 80-FF
    std::array<QPushButton *, 2> cmdTranslate{};    // 0 OK, 1 Cancel
};

// "UPGRADE": tells the operator the baud rate changes during an upgrade.
// The box writes the show flag at once, so the choice holds however the
// notice is closed and is saved with the preferences.
class frmBaudChange : public QDialog {
    Q_OBJECT
public:
    explicit frmBaudChange(vbBool &showBaudChange, QWidget *parent = nullptr);

private:
    void chkNoShowAgain_Click();

    QLabel *lblBaudChange = nullptr;
    QCheckBox *chkNoShowAgain = nullptr;
    QPushButton *cmdClose = nullptr;

    vbBool &m_show;
};

// Modal dialogs for the preferences dialog's "Ctl Lines..." and "Translate...":
// edit the working record and return true when OK wrote changes into it
// (changed, when given, has been called then).
bool Show_Control_Lines(CommRec &work, QWidget *parent, SettingsChanged changed = {});
bool Show_Translate(CommRec &work, QWidget *parent, SettingsChanged changed = {});

// Before an upgrade: shows the notice modally when G().ShowBaudChange is set.
// Returns whether it was shown.
bool Show_Baud_Change(QWidget *parent);

} // namespace qmx
