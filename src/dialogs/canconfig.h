#pragma once

#include "canbittiming.h"
#include "canengine.h"
#include "kinds.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QPointer>

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;

namespace qmx {

class TerminalCanLink;

// The CAN configuration window: a view over the CanEngine that talks to the
// interface through a terminal, and over the bit-timing calculator. The
// fields edit the engine's working settings block; each page keeps a changed
// flag, and Apply / OK send the changed pages. Everything the engine does is
// asynchronous: the window waits for finished() and never blocks, so closing
// it during an exchange ends the exchange (the engine is cancelled) and the
// window goes with deleteLater.
class frmCANConfig : public QDialog {
    Q_OBJECT
public:
    // The action buttons by index (cmdCANConfig).
    enum class Command {
        OK = 0,
        Cancel = 1,
        Apply = 2,
        SetCan = 3,
        SetDeviceNet = 4,
        Init = 5,
        Save = 7,
        Restore = 8,
        SavedDeviceNet = 9,
        DefaultModule = 10,
        OriginalModule = 11,
    };
    Q_ENUM(Command)

    // commIdx: the terminal record (CommDocs) the interface hangs on; its
    // window's session carries the conversation.
    frmCANConfig(CanKind kind, short commIdx, QWidget *parent = nullptr);
    ~frmCANConfig() override;

    CanKind kind() const { return m_kind; }
    CanEngine *engine() const { return m_engine; }
    CanBitTiming &timing() { return m_timing; }
    int currentPage() const { return m_page; }
    bool pageChanged(CanPage page) const { return m_changed[size_t(page)]; }
    QString statusText() const;

    // Caption of the window and of the settings page button by kind.
    static QString captionFor(CanKind kind);
    static QString pageCaption(CanKind kind, CanPage page);

    // The button of an action, the page buttons, and a clickable bit.
    QPushButton *button(Command cmd) const;
    void cmdCANConfig_Click(Command cmd);
    void cmdCANTab_Click(int page);

    // The saved copy of a kind: the preferences' module and dongle blocks,
    // the monitor's kept for the session only.
    static CanModeRec &savedBlock(CanKind kind);

Q_SIGNALS:
    // Establishing, a command or the closing steps ended (tests and the
    // terminal's panel follow it).
    void operationEnded(qmx::CanEngine::Operation op, bool ok);

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    // Esc is Cancel with its closing steps.
    void reject() override { close(); }
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct RegisterView {
        CanRegister reg;
        QLineEdit *hex = nullptr;
        std::array<QLabel *, 8> bits{};
        int frame = 0; // 1-3 on a message-frame page, 0 for a mask
    };

    QWidget *makeTimingPage();
    QWidget *makeMaskPage();
    QWidget *makeSettingsPage();
    QWidget *makeFramePage(int frame);
    QWidget *makeRegister(const QString &name, CanRegister reg, int frame, const QStringList &bitCaptions);
    void makeButtons(QWidget *box);

    short &registerValue(const RegisterView &r);
    void showRegister(const RegisterView &r);
    void bitClicked(const RegisterView &r, int bit);
    void hexEdited(const RegisterView &r, const QString &text);

    void timingEnter(CanBitTiming::Field f);
    void showTiming();
    // A row of the combinations list into the fields.
    void chooseTiming(int row);
    void fillChoices();
    void loadFields();
    void showSettings();
    void showFrame(int frame);
    void markChanged(CanPage page);
    void clearChanged();
    void setBusy(bool busy);
    void setStatus(CanEngine::Status status);
    void rateEntered();

    void engineFinished(CanEngine::Operation op, bool ok);
    void promptOperator(CanEngine::Prompt prompt);
    void failedToApply();
    void finishClosing();
    void showTerminalPanel(const QString &text);

    CanKind m_kind;
    short m_commIdx;
    TerminalCanLink *m_link = nullptr;
    CanEngine *m_engine = nullptr;
    CanBitTiming m_timing;
    std::array<bool, kCanPageCount> m_changed{};
    int m_page = 0;
    bool m_loading = false;     // fields are being filled, not edited
    bool m_closing = false;     // the closing steps run or have run
    bool m_okApplying = false;  // OK's apply runs; the closing steps follow
    bool m_established = false;

    QList<QPushButton *> m_tabs;                 // cmdCANTab 0-5
    QMap<int, QPushButton *> m_buttons;          // cmdCANConfig by index
    QStackedWidget *m_stack = nullptr;
    QLabel *lblCAN_Msg = nullptr;
    std::array<QLineEdit *, CanBitTiming::kFieldCount> m_timingEdits{};
    QComboBox *cboStdRate = nullptr;
    QTreeWidget *lstTimings = nullptr;
    QList<RegisterView> m_registers;
    // Module settings, or the dongle's RS-232 rate.
    QRadioButton *optSingle = nullptr, *optParty = nullptr;
    QLineEdit *txtDN = nullptr, *txtPrompt = nullptr;
    QComboBox *cboBaud = nullptr;
    QSpinBox *udCharDelay = nullptr;
    // Frame options per message frame 1-3.
    std::array<QRadioButton *, 3> optStd{}, optXtd{}, optRx{}, optTx{}, optValid{}, optNotValid{};
};

// Opens the window for the current terminal (CommDocs[CurCommIdx]); one at a
// time: another kind closes the open one first.
void Load_CAN_Window(CanMode mode);

} // namespace qmx
