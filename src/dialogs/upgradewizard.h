#pragma once

#include "kinds.h"
#include "upgradeengine.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace qmx {

class TerminalSession;

// "QMX Upgrader": the firmware-upgrade wizard of one terminal, a view over an
// UpgradeEngine. It borrows the terminal session's port while it is open and
// gives it back when it closes, at "9600,N,8,1" when the upgrade changed the
// controller's rate (baudChanged()).
//
// Controls by object name: "Label1", "txtUpgdMsg", "Label2_0".."Label2_3",
// "txtVersion_0", "txtVersion_1", "txtSer_Num", "txtConfig", "Progress",
// "lblPrgsMsg", "Label3", "Nxt_Prev_0" (Next), "Nxt_Prev_1" (Previous),
// "Upgd_Cncl".
class frmUpgrade : public QDialog {
    Q_OBJECT
public:
    // session: the current terminal's. clock: the engine's (tests); nullptr
    // for the system clock.
    frmUpgrade(QWidget *parent, TerminalSession *session, const UpgradeClock *clock = nullptr);
    ~frmUpgrade() override;

    int step() const { return m_step; }
    // Close_Upgrader ran: the port is the terminal's again.
    bool closed() const { return m_closed; }
    // What the step table holds for a device kind (empty for kinds not upgraded).
    static std::array<QString, 11> stepTexts(DeviceKind device);

    UpgradeEngine *engine() const;
    // After closing: the terminal was switched to 9600,N,8,1 and the notice is due.
    bool baudChanged() const { return m_baudChanged; }

    void Nxt_Prev_Click(int index);
    void Upgd_Cncl_Click();
    // Any way of closing ends what runs and gives the port back (Close_Upgrader).
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Core;

    void Form_Load();
    void Form_Activate();
    void Close_Upgrader();
    void release();
    void afterStep();
    void step7();
    void step7Finished();
    void setBusy(bool busy);
    void selectFile();
    void showStepText(qint32 colour = qint32(UpgradeColour::Step));
    void showMessage(const QString &text, qint32 colour);
    void appendMessage(const QString &text, qint32 colour);
    void setRightButton(const QString &caption, bool focus);
    void setNavigation(bool next, bool previous);
    void lockIdentity(bool locked);
    void onFinished(UpgradeOp op, bool result);
    void onCue(UpgradeCue cue);
    void showInfo();
    void showProgress();
    void takeIdentityFields();

    QLabel *Label1 = nullptr;
    QPlainTextEdit *txtUpgdMsg = nullptr;
    std::array<QLabel *, 4> Label2{};
    std::array<QLineEdit *, 2> txtVersion{};
    QLineEdit *txtSer_Num = nullptr;
    QLineEdit *txtConfig = nullptr;
    QProgressBar *Progress = nullptr;
    QLabel *lblPrgsMsg = nullptr;
    QLabel *Label3 = nullptr;
    std::array<QPushButton *, 2> Nxt_Prev{};
    QPushButton *Upgd_Cncl = nullptr;

    QPointer<TerminalSession> m_session;
    bool m_wasConnected = false;
    std::unique_ptr<Core> m_core;
    DeviceKind m_device = DeviceKind::Korvex;
    UpgradeFamily m_family = UpgradeFamily::None;
    std::array<QString, 11> m_steps;
    int m_step = 0;
    int m_phase = 2;
    bool m_fileAccepted = false;
    bool m_commEstablished = false;
    bool m_activated = false;
    bool m_closed = false;
    bool m_busy = false;
    bool m_baudChanged = false;
    QString m_message; // the message box's text as the program wrote it
    qint32 m_colour = 0;
};

// The "&Upgrade!" command's wizard for the current terminal, modal; true when
// the terminal was switched to 9600,N,8,1.
bool Show_Upgrade_Wizard(QWidget *parent);

} // namespace qmx
