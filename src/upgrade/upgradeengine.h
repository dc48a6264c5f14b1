#pragma once

#include "byteport.h"
#include "flow.h"
#include "upgradefile.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <coroutine>
#include <optional>

namespace qmx {

// Milliseconds on a monotonic clock. Tests use one that only moves when told.
class UpgradeClock {
public:
    virtual ~UpgradeClock() = default;
    virtual qint64 nowMs() const = 0;
};

class SystemUpgradeClock final : public UpgradeClock {
public:
    SystemUpgradeClock() { m_clock.start(); }
    qint64 nowMs() const override { return m_clock.elapsed(); }

private:
    QElapsedTimer m_clock;
};

// What the upgrader takes from the terminal it works for.
struct UpgradeSettings {
    short device = 0;        // device kind: 1 uTavo, 4 Korvex, 5 Ferdane
    qint32 lineDelayMs = 0;  // LineDelay, after each CR sent
    bool canInterface = false;
    bool factory = false;    // the -f switch
};

// The long-running operations; each ends with finished(op, result).
enum class UpgradeOp {
    None,
    OpenComm, // bOpen_Upgrade_Comm: reopen at 19200,N,8,1 and probe the boot loader
    ReadInfo, // bRead_Controller_Info: versions, core, serial number, compatibility
    Upgrade,  // bDo_Upgrade: the transfer
    Reset,    // after a uTavo transfer: "::r", and the CAN sync when CANInterface is set
};

// Reply state of the dialogue.
enum class ReplyState : short {
    Refused = -1,    // a NAK, a compatibility rejection or a core mismatch
    Satisfied = 0,
    AwaitAck = 4,    // ACK or NAK awaited
    AwaitDollar = 6, // "$" awaited
};

// Show_Upgrade_Error codes.
enum class UpgradeError : short {
    None = 0,
    FileMissing = 1,
    Aborted = 2,
    NoComm = 3,
    Record = 4, // a record refused twice or unanswered (empty text)
    BadBootVersion = 6,
    BadSerial = 7,
    BadFlashVersion = 8,
};
QString upgradeErrorText(UpgradeError code);

// Message colours, Windows colour values 0x00BBGGRR.
enum class UpgradeColour : qint32 {
    Step = 0x000000,    // black: step texts
    Prompt = 0x800000,  // dark blue: step 6, the serial-number prompt
    Failure = 0x000080, // dark red: failures
    Refusal = 0x0000FF, // red: compatibility and core messages
};

// What the wizard must do besides showing a message.
enum class UpgradeCue {
    ShowNext,          // show the Next button (core mismatch, factory serial-number prompt)
    BackToFileChoice,  // compatibility rejection: the step drops by 4
    TransferComplete,  // the step advances (to 10); right-hand button "DONE" with the focus
    FocusCancel,       // after a failure message: right-hand button "Cancel" with the focus
    Beep,              // end of a transfer
};

// What identification learnt of the controller.
struct ControllerInfo {
    QString flashVersion;    // "Previous Version:"
    QString coreText;        // uTavo core, "0.000"
    double bootVersion = 0;  // KVI/MVI boot loader, major.minor
    QString bootVersionText;
    QString serialNumber;
    QString configuration;
    int serialMaxLength = 10;       // 15 for boot version 3.0 and above
    bool serialNumberCaption = false; // "Serial Number:" replaces "Type Number:"
    int serialFieldTwips = 0;       // width of the serial-number field; 0: as laid out
};

struct UpgradeProgress {
    double percent = 0;     // progress bar, 0..100
    QString text;           // progress label: "Upgrading... 45%", "Done", "Failed", "Aborted"
    int recordsSent = 0;    // data records sent
    int recordsTotal = 0;   // data records to send
    qint64 elapsedMs = 0;   // since the transfer began
};

// What Close_Upgrader decided for the terminal.
struct UpgradeCloseDecision {
    bool switchTo9600 = false; // store "9600,N,8,1" as the terminal's settings and reconnect
    bool baudChanged = false;  // show "BAUD Rate has changed to 9600 to match uTavo Default Settings."
};

inline constexpr char kUpgradePortSettings[] = "19200,N,8,1";
inline constexpr char kUpgradeDefaultSettings[] = "9600,N,8,1";

// The boot-loader dialogue of a firmware upgrade, as a state machine without
// widgets or nested event loops. Each operation is written as straight code
// (a Flow) that suspends at its waits; received bytes (feed) and the passing
// of deadlines (timeout) resume it. Whoever drives it (UpgradeDriver, or a
// test) owns one timer set to nextDeadlineMs() and feeds what the port
// receives. The engine writes through the port itself, one character per
// write, and opens, closes and sets it for the probe.
//
// finished() may come before run() returns when an operation has nothing to
// wait for. Signals are emitted from within feed(), timeout() and run(); a
// slot may call Abort() or Close_Upgrader(), and run() once finished() came.
class UpgradeEngine : public QObject {
    Q_OBJECT
public:
    UpgradeEngine(BytePort *port, const UpgradeClock &clock, QObject *parent = nullptr);
    ~UpgradeEngine() override;

    void setSettings(const UpgradeSettings &settings);
    const UpgradeSettings &settings() const { return m_settings; }
    UpgradeFamily family() const { return m_family; }
    BytePort *port() const { return m_port; }

    // --- The upgrade file ---
    enum class ScanStatus { Accepted, NoDataRecord, Missing, Refused };
    struct ScanResult {
        ScanStatus status = ScanStatus::Missing;
        std::optional<UpgradeFileFault> fault; // Missing (with a path) and Refused
    };
    // Reads and checks the whole file and makes the first pass over it; a
    // missing or refused file is also reported by message(). The file's
    // version is in scan() afterwards. Only an accepted file can be sent.
    ScanResult bScan_Upgrade_File(const QString &path);
    const UpgradeScan &scan() const { return m_scan; }
    QString filePath() const { return m_path; }

    // --- Operations ---
    // Starts one; false (nothing started) while another runs, without a port
    // or for a device kind that is not upgraded.
    bool run(UpgradeOp op);
    UpgradeOp running() const { return m_op; }
    // The Abort button during a transfer: the transfer stops before its next
    // record and ends with ":00000001FF". False when no transfer runs.
    bool Abort();
    // Ends whatever runs (nothing more is sent), closes the port and decides
    // what becomes of the terminal whose settings string is given.
    UpgradeCloseDecision Close_Upgrader(const QString &terminalSettings);

    // --- Driver side ---
    void feed(const QByteArray &bytes);
    void timeout(qint64 nowMs);
    // Earliest pending deadline on the engine's clock, -1 when none.
    qint64 nextDeadlineMs() const;
    // The port went away (its error description as reason).
    void portLost(const QString &reason);

    // --- What the view reads ---
    ReplyState replyState() const { return m_replyState; }
    bool timedOut() const { return m_timedOut; }
    bool transferRunning() const { return m_running; }
    bool transferDone() const { return m_transferDone; }
    bool baudChanged() const { return m_baudChanged; }
    const ControllerInfo &info() const { return m_info; }
    const UpgradeProgress &progress() const { return m_progress; }
    QString trace() const { return m_trace; }
    // Why the port could not be opened at the probe, empty when it was.
    QString portError() const { return m_portError; }

    // From the serial-number and configuration fields (trimmed), for the identity block.
    void setSerialNumber(const QString &serial) { m_info.serialNumber = serial.trimmed(); }
    void setConfiguration(const QString &config) { m_info.configuration = config.trimmed(); }

Q_SIGNALS:
    void finished(qmx::UpgradeOp op, bool result);
    // Replaces the message box's text.
    void message(const QString &text, qmx::UpgradeColour colour);
    void cue(qmx::UpgradeCue cue);
    void infoChanged();
    void progressChanged();
    void traceChanged();
    // nextDeadlineMs() may have changed.
    void deadlineChanged();

private:
    enum class Wait { Delay, Reply, Never };
    struct Until;
    struct Output;

    // The operations.
    Flow bOpen_Upgrade_Comm();
    Flow bRead_Controller_Info();
    Flow bDo_Upgrade();
    Flow resetController();
    // Their parts.
    Flow bSend_Hex_Record(QByteArray record);
    Flow Send_Upgrade_Text(QByteArray text);
    Flow Collect_Reply();
    Flow Upgrade_Delay(qint32 ms);
    Flow ask(QByteArray command, qint32 delayMs);
    Until until(Wait wait);
    Output output(QByteArray bytes);

    void Show_Upgrade_Error(UpgradeError code);
    bool failStage(UpgradeError stage);
    void applyCompatibility();
    void readIdentity();
    void setProgress(double percent, const QString &text);
    std::optional<UpgradeFileFault> bOpen_Upgrade_File();

    bool ready(Wait wait) const;
    void examine(const QByteArray &bytes);
    void restartReplyTimer();
    void stopReplyTimer() { m_replyDeadline = -1; }
    void pump();
    void finishTask();
    void abandon(const QString &why);

    QPointer<BytePort> m_port;
    const UpgradeClock &m_clock;
    UpgradeSettings m_settings;
    UpgradeFamily m_family = UpgradeFamily::None;

    QString m_path;
    QByteArray m_fileBytes; // as checked by the scan
    UpgradeFile m_file;
    UpgradeScan m_scan;

    ReplyState m_replyState = ReplyState::Satisfied;
    QByteArray m_text; // received text
    bool m_timedOut = false;
    bool m_delayDone = true;
    bool m_running = false;
    bool m_aborted = false;
    bool m_transferDone = false;
    bool m_inTransfer = false; // from the first record sent to the end of bDo_Upgrade
    bool m_baudChanged = false;
    qint64 m_delayDeadline = -1;
    qint64 m_replyDeadline = -1;
    qint32 m_replyPeriodMs = 0; // 0: the reply timer does not run
    qint64 m_transferStartMs = 0;

    ControllerInfo m_info;
    UpgradeProgress m_progress;
    QString m_trace;
    QString m_portError;

    std::optional<Flow> m_task;
    UpgradeOp m_op = UpgradeOp::None;
    std::coroutine_handle<> m_waiting;
    Wait m_waitFor = Wait::Never;
    bool m_pumping = false;
    bool m_abandoned = false;
    bool m_closing = false; // Close_Upgrader dropped the running flow: no finished()
    QByteArray m_input; // received, not yet examined
};

} // namespace qmx
