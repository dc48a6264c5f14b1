/*
 * Carries the firmware upgrade dialogue with a boot loader over a byte port. bScan_Upgrade_File
 * reads and checks the file once; run() then starts one operation as a Flow coroutine kept in
 * m_task, which writes through Output and suspends through Until. feed() and timeout() queue
 * received bytes or mark passed deadlines, then pump() examines the input and resumes the flow
 * while its wait is ready, finishing the task when it completes or is abandoned. Reply state,
 * received text, deadlines and transfer flags are shared by the flows and examine();
 * nextDeadlineMs() tells the driver when to call timeout() next.
 */
#include "upgradeengine.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace qmx {

namespace {

constexpr char kEtx = '\x03';
constexpr char kAck = '\x06';
constexpr char kNak = '\x15';
// Reply period: each received character restarts it, so it measures silence, not the whole reply.
constexpr qint32 kReplyMs = 5000;
// Used only for the first record of a uTavo transfer.
constexpr qint32 kFirstUTavoReplyMs = 16000;

// The field that begins 3 characters after the first tag (":v", ":c", ":s"),
// found as a 1-based text search that gives 0 when the tag is missing.
QByteArray fieldAfter(const QByteArray &text, const char *tag, qsizetype length = -1)
{
    // Example: ":v 0123" gives indexOf 0, found 1, mid(3, 4) = "0123". A missing tag gives found
    // 0, so the field is taken from index 2 of the whole text.
    const qsizetype found = text.indexOf(tag) + 1;
    return text.mid(found + 2, length);
}

QString coreMismatchText()
{
    return QStringLiteral("  The CORE Version Numbers DO NOT Match,\r\n  Contact Factory\r\n"
                          "     UPGRADE Will ABORT!\r\n     Press CANCEL");
}

QString serialPromptText()
{
    return QStringLiteral("  If You need to change the Serial Number,\r\n     do it now!\r\n     Then press NEXT");
}

QString illegalFileText(const char *needed)
{
    return QStringLiteral(" Illegal Upgrade File!\r\n") + QLatin1String(needed)
        + QStringLiteral("\r\n Please Select Another Upgrade File (Previous) or CANCEL");
}

// Reads the whole file; the fault when it is missing or cannot be read.
std::optional<UpgradeFileFault> readWhole(const QString &path, QByteArray &bytes)
{
    // A path that is not a plain file (absent, or a directory) is Missing; one that exists but
    // cannot be opened or read is Unreadable.
    if (!QFileInfo(path).isFile())
        return UpgradeFileFault::of(UpgradeFileFault::Kind::Missing);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
        if (file.error() == QFileDevice::NoError)
            return std::nullopt;
    }
    UpgradeFileFault fault = UpgradeFileFault::of(UpgradeFileFault::Kind::Unreadable);
    fault.detail = file.errorString();
    return fault;
}

} // namespace

QString upgradeErrorText(UpgradeError code)
{
    // None and Record give empty text, so Show_Upgrade_Error(Record) clears the message box and
    // only moves the focus to Cancel.
    switch (code) {
    case UpgradeError::FileMissing:
        return QStringLiteral("\r\n         Could not find Upgrade File\r\n        Press CANCEL to EXIT Program\"");
    case UpgradeError::Aborted:
        return QStringLiteral("\r\n              ABORTED UPGRADE");
    case UpgradeError::NoComm:
        return QStringLiteral("\r\n          COMM not Established   \r\n       Try again (Previous) or CANCEL");
    case UpgradeError::BadBootVersion:
        return QStringLiteral("    Bad BootLoader Version Number");
    case UpgradeError::BadSerial:
        return QStringLiteral("    Bad Serial Number");
    case UpgradeError::BadFlashVersion:
        return QStringLiteral("    Bad Flash Version Number");
    case UpgradeError::None:
    case UpgradeError::Record:
        break;
    }
    return {};
}

// co_await until(w): suspends until the wait w is over.
struct UpgradeEngine::Until {
    UpgradeEngine *engine;
    Wait wait;
    bool await_ready() const { return engine->ready(wait); }
    // Only the innermost suspended flow's handle is kept; pump() resumes it, and it continues the
    // flows that await it.
    void await_suspend(std::coroutine_handle<> h) const
    {
        engine->m_waiting = h;
        engine->m_waitFor = wait;
    }
    void await_resume() const noexcept {}
};

// co_await output(bytes): one write. When it fails the flow is never
// resumed: the operation is dropped and ends as failed.
struct UpgradeEngine::Output {
    UpgradeEngine *engine;
    QByteArray bytes;
    // A successful write needs no suspension. On failure, or when the operation is already
    // abandoned, the flow suspends with no handle stored, so pump() never resumes it and
    // finishTask() destroys it.
    bool await_ready() const
    {
        if (engine->m_abandoned)
            return false;
        BytePort *port = engine->m_port;
        if (port && port->Output(bytes))
            return true;
        engine->abandon(port ? port->ErrorDescription() : QStringLiteral("no port"));
        return false;
    }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

UpgradeEngine::UpgradeEngine(BytePort *port, const UpgradeClock &clock, QObject *parent)
    : QObject(parent), m_port(port), m_clock(clock)
{
}

UpgradeEngine::~UpgradeEngine() = default;

void UpgradeEngine::setSettings(const UpgradeSettings &settings)
{
    m_settings = settings;
    // run() refuses every operation while the family is None.
    m_family = upgradeFamilyOf(settings.device);
}

UpgradeEngine::Until UpgradeEngine::until(Wait wait)
{
    return Until{this, wait};
}

UpgradeEngine::Output UpgradeEngine::output(QByteArray bytes)
{
    return Output{this, std::move(bytes)};
}

// --- The file ---

UpgradeEngine::ScanResult UpgradeEngine::bScan_Upgrade_File(const QString &path)
{
    // State is cleared first, so a failed scan leaves nothing that bDo_Upgrade would send; an
    // empty path ends here as Missing with no message.
    m_path = path;
    m_file = UpgradeFile();
    m_fileBytes.clear();
    m_scan = UpgradeScan();
    ScanResult result;
    if (path.isEmpty())
        return result;
    QByteArray bytes;
    if (auto fault = readWhole(path, bytes)) {
        result.fault = fault;
        // Only a missing file ends as Missing; an unreadable one falls through to Refused with its
        // fault.
        if (fault->kind == UpgradeFileFault::Kind::Missing) {
            Show_Upgrade_Error(UpgradeError::FileMissing);
            return result;
        }
    } else {
        UpgradeFile file = UpgradeFile::parse(bytes);
        if (file.isValid()) {
            m_scan = scanUpgradeFile(file, m_family);
            // A valid file without data is NoDataRecord and, like a refused one, is not kept.
            result.status = m_scan.hasData ? ScanStatus::Accepted : ScanStatus::NoDataRecord;
            if (m_scan.hasData) {
                m_file = std::move(file);
                m_fileBytes = std::move(bytes);
            }
            return result;
        }
        result.fault = file.fault();
    }
    result.status = ScanStatus::Refused;
    emit message(result.fault->message(), UpgradeColour::Failure);
    emit cue(UpgradeCue::FocusCancel);
    return result;
}

// The accepted file, read again: it must still be there and unchanged.
std::optional<UpgradeFileFault> UpgradeEngine::bOpen_Upgrade_File()
{
    QByteArray bytes;
    if (auto fault = readWhole(m_path, bytes))
        return fault;
    // Compared with the bytes the scan accepted, so a file edited since then is refused.
    if (bytes != m_fileBytes)
        return UpgradeFileFault::of(UpgradeFileFault::Kind::Changed);
    return std::nullopt;
}

// --- Running operations ---

bool UpgradeEngine::run(UpgradeOp op)
{
    // The port is dereferenced by the flows without a check, hence the null test here.
    if (m_task || !m_port || m_family == UpgradeFamily::None)
        return false;
    switch (op) {
    case UpgradeOp::OpenComm:
        m_task.emplace(bOpen_Upgrade_Comm());
        break;
    case UpgradeOp::ReadInfo:
        m_task.emplace(bRead_Controller_Info());
        break;
    case UpgradeOp::Upgrade:
        m_task.emplace(bDo_Upgrade());
        break;
    case UpgradeOp::Reset:
        m_task.emplace(resetController());
        break;
    case UpgradeOp::None:
        return false;
    }
    m_op = op;
    // Cleared so an earlier abandoned operation does not stop this one at once.
    m_abandoned = false;
    m_waiting = {};
    // Held true while the flow runs to its first wait, so a pump() reached from a slot inside it
    // returns at once instead of resuming it again; the pump() below then examines any input and
    // may finish the task before run() returns.
    m_pumping = true;
    m_task->start();
    m_pumping = false;
    pump();
    return true;
}

bool UpgradeEngine::ready(Wait wait) const
{
    switch (wait) {
    case Wait::Delay:
        return m_delayDone;
    case Wait::Reply: // until the state is 0 or below, or the time-out
        // Satisfied and Refused both end the wait; so does a time-out in any state.
        return m_timedOut || (m_replyState != ReplyState::AwaitAck && m_replyState != ReplyState::AwaitDollar);
    case Wait::Never:
        break;
    }
    return false;
}

// Resumes the flow while what it waits for has come; received bytes are
// examined only here, between the flow's steps.
void UpgradeEngine::pump()
{
    // Guards against nested resumption when a signal emitted by the flow leads back into feed() or
    // timeout().
    if (m_pumping)
        return;
    m_pumping = true;
    for (;;) {
        // Input is examined before readiness is tested, so bytes that complete a reply make the
        // wait ready in this same pass.
        if (!m_input.isEmpty())
            examine(std::exchange(m_input, {}));
        if (!m_task || m_abandoned || m_task->done() || !m_waiting || !ready(m_waitFor))
            break;
        // Cleared before resuming, so the next suspension stores its own handle and an Output
        // failure leaves none.
        std::exchange(m_waiting, {}).resume();
    }
    m_pumping = false;
    if (m_task && (m_abandoned || m_task->done()))
        finishTask();
    // Emitted on every pass, so the driver re-reads the deadline even when nothing was resumed.
    emit deadlineChanged();
}

void UpgradeEngine::finishTask()
{
    // An abandoned flow never reached its co_return, so it counts as failed.
    const bool result = !m_abandoned && m_task->result();
    const UpgradeOp op = std::exchange(m_op, UpgradeOp::None);
    // Destroying the outer flow destroys every nested flow it was awaiting.
    m_task.reset();
    m_waiting = {};
    if (m_abandoned) { // its waits went with it
        m_delayDeadline = -1;
        m_replyDeadline = -1;
        m_delayDone = true;
    }
    m_abandoned = false;
    m_inTransfer = false;
    // A flow dropped by Close_Upgrader ends silently.
    if (!std::exchange(m_closing, false))
        emit finished(op, result);
}

void UpgradeEngine::abandon(const QString &why)
{
    if (m_abandoned)
        return;
    m_abandoned = true;
    QString text = QStringLiteral("\r\n  Lost the port: %1").arg(why);
    // A port lost in mid-transfer also stops the record loop and marks the progress label Failed.
    if (m_inTransfer) {
        m_running = false;
        text += QStringLiteral("\r\n  The controller must be upgraded again before use.");
        setProgress(m_progress.percent, QStringLiteral("Failed"));
    }
    emit message(text, UpgradeColour::Failure);
    emit cue(UpgradeCue::FocusCancel);
}

void UpgradeEngine::feed(const QByteArray &bytes)
{
    m_input += bytes;
    pump();
}

void UpgradeEngine::timeout(qint64 nowMs)
{
    // Each deadline is checked on its own: with the reply due at 1000, the delay at 1200 and now
    // 1100, only m_timedOut is set and nextDeadlineMs() then gives 1200.
    if (m_replyDeadline >= 0 && nowMs >= m_replyDeadline) {
        m_replyDeadline = -1;
        m_timedOut = true;
    }
    if (m_delayDeadline >= 0 && nowMs >= m_delayDeadline) {
        m_delayDeadline = -1;
        m_delayDone = true;
    }
    pump();
}

qint64 UpgradeEngine::nextDeadlineMs() const
{
    if (m_replyDeadline < 0)
        return m_delayDeadline;
    if (m_delayDeadline < 0)
        return m_replyDeadline;
    return qMin(m_replyDeadline, m_delayDeadline);
}

void UpgradeEngine::portLost(const QString &reason)
{
    // Without a running operation there is nothing to abandon, and nothing is reported.
    if (!m_task)
        return;
    abandon(reason);
    pump();
}

bool UpgradeEngine::Abort()
{
    if (!m_running)
        return false;
    // Only flags change; bDo_Upgrade sees m_running false before its next record and then sends
    // the end record.
    m_running = false;
    m_aborted = true;
    Show_Upgrade_Error(UpgradeError::Aborted);
    return true;
}

UpgradeCloseDecision UpgradeEngine::Close_Upgrader(const QString &terminalSettings)
{
    // Nothing more is sent; a flow that is running right now (a slot called
    // us from inside it) is dropped at its next step.
    if (m_pumping) {
        // The flow's frame is on the stack below this call, so it cannot be destroyed here; pump()
        // drops it once control returns.
        m_abandoned = true;
        m_closing = m_task.has_value();
    } else {
        m_task.reset();
        m_waiting = {};
        m_op = UpgradeOp::None;
    }
    if (m_port && m_port->PortOpen())
        m_port->SetPortOpen(false);
    UpgradeCloseDecision decision;
    // Example: not CAN, after a transfer, terminal "19200,n,8,1" gives switchTo9600 and
    // baudChanged; a terminal already at "9600,n,8,1" matches after toUpper and gives neither.
    if (!m_settings.canInterface && (m_transferDone || m_baudChanged)
        && terminalSettings.toUpper() != QLatin1String(kUpgradeDefaultSettings)) {
        decision.switchTo9600 = true;
        m_baudChanged = true;
    } else {
        m_baudChanged = false;
    }
    decision.baudChanged = m_baudChanged;
    // Every wait counts as over and every deadline is cleared, so nextDeadlineMs() returns -1 and
    // the driver's timer stops.
    m_delayDone = true;
    m_timedOut = true;
    m_delayDeadline = -1;
    m_replyDeadline = -1;
    m_running = false;
    // While pumping, finishTask() clears it once the dropped flow is finished.
    if (!m_pumping)
        m_inTransfer = false;
    emit deadlineChanged();
    return decision;
}

// --- Reply recognition ---

void UpgradeEngine::restartReplyTimer()
{
    // The period stays 0 until Collect_Reply or a transfer sets it, so until then received
    // characters arm no deadline.
    if (m_replyPeriodMs > 0)
        m_replyDeadline = m_clock.nowMs() + m_replyPeriodMs;
}

// One rule for every received character, whoever reads it.
void UpgradeEngine::examine(const QByteArray &bytes)
{
    for (const char c : bytes) {
        // Any character restarts the deadline, even one that no wait asked for.
        restartReplyTimer();
        // ACK and NAK are consumed and not added to the text; a '$' is kept in the text.
        if (m_replyState == ReplyState::AwaitAck && (c == kAck || c == kNak)) {
            m_replyState = c == kAck ? ReplyState::Satisfied : ReplyState::Refused;
            stopReplyTimer();
            continue;
        }
        if (m_replyState == ReplyState::AwaitDollar && c == '$') {
            m_replyState = ReplyState::Satisfied;
            stopReplyTimer();
        }
        m_text += c;
    }
}

// --- The steps the operations are made of ---

Flow UpgradeEngine::Upgrade_Delay(qint32 ms)
{
    // No deadline is set for zero or negative delays, and the flow goes on without suspending.
    if (ms <= 0)
        co_return true;
    m_delayDone = false;
    m_delayDeadline = m_clock.nowMs() + ms;
    co_await until(Wait::Delay);
    co_return true;
}

// Paced: one write per character, LF skipped, the line delay after each CR.
Flow UpgradeEngine::Send_Upgrade_Text(QByteArray text)
{
    // Example: "AB\r\n" writes 'A', 'B' and CR, waits lineDelayMs after the CR, and skips the LF.
    for (const char c : text) {
        if (c == '\n')
            continue;
        co_await output(QByteArray(1, c));
        if (c == '\r' && m_settings.lineDelayMs > 0)
            co_await Upgrade_Delay(m_settings.lineDelayMs);
    }
    co_return true;
}

Flow UpgradeEngine::Collect_Reply()
{
    // The period stays 5000 ms after this reply, for later characters and records.
    m_replyPeriodMs = kReplyMs;
    restartReplyTimer();
    co_await until(Wait::Reply);
    stopReplyTimer();
    // Example trace line: the received text, a tab, then "  0  0" for a satisfied reply or "  4
    // -1" for an ACK that timed out.
    m_trace += QString::fromLatin1(m_text) + QLatin1Char('\t') + QString::number(short(m_replyState)).rightJustified(3)
        + QString::number(m_timedOut ? -1 : 0).rightJustified(3) + QStringLiteral("\r\n");
    emit traceChanged();
    co_return true;
}

// A command that is acknowledged: true when the reply state ended at 0.
Flow UpgradeEngine::ask(QByteArray command, qint32 delayMs)
{
    // Set before sending: a reply examined during a line delay already counts, and the cleared
    // text holds only this reply for fieldAfter.
    m_replyState = ReplyState::AwaitAck;
    m_text.clear();
    co_await Send_Upgrade_Text(command + '\r');
    co_await Upgrade_Delay(delayMs);
    co_await Collect_Reply();
    // A NAK, a reply that never completed, or a time-out all give false.
    co_return m_replyState == ReplyState::Satisfied;
}

Flow UpgradeEngine::bSend_Hex_Record(QByteArray record)
{
    // Examples: NAK then ACK gives true after two sends; NAK, NAK gives the Record error and
    // false; silence on the first send gives the Record error and false.
    for (int attempt = 1;; ++attempt) {
        m_replyState = ReplyState::AwaitAck;
        // Reset for each attempt so an earlier time-out does not make the wait ready at once.
        m_timedOut = false;
        m_text.clear();
        co_await Send_Upgrade_Text(record + '\r');
        // Armed after the whole line has gone out, with the current period (16000 ms for the first
        // uTavo record).
        restartReplyTimer();
        co_await until(Wait::Reply);
        // An ACK that came during the line delay leaves no timer behind.
        stopReplyTimer();
        m_text.clear();
        if (m_replyState == ReplyState::Satisfied)
            co_return true;
        if (m_replyState == ReplyState::Refused && attempt == 1)
            continue; // one more time
        // Unanswered at once, or refused twice; unanswered after a refusal says nothing.
        if (attempt == 1 || m_replyState == ReplyState::Refused)
            Show_Upgrade_Error(UpgradeError::Record);
        co_return false;
    }
}

void UpgradeEngine::Show_Upgrade_Error(UpgradeError code)
{
    emit message(upgradeErrorText(code), UpgradeColour::Failure);
    emit cue(UpgradeCue::FocusCancel);
}

bool UpgradeEngine::failStage(UpgradeError stage)
{
    // Lets a flow end a stage with co_return failStage(...), which yields false.
    Show_Upgrade_Error(stage);
    return false;
}

void UpgradeEngine::setProgress(double percent, const QString &text)
{
    m_progress.percent = percent;
    m_progress.text = text;
    // Measured from m_transferStartMs, set when bDo_Upgrade starts.
    m_progress.elapsedMs = m_clock.nowMs() - m_transferStartMs;
    emit progressChanged();
}

// --- Probe ---

Flow UpgradeEngine::bOpen_Upgrade_Comm()
{
    m_trace.clear();
    emit traceChanged();
    // run() only starts an operation while the port is there.
    BytePort &port = *m_port;
    if (port.PortOpen())
        port.SetPortOpen(false);
    m_portError.clear();
    // The failure is stored for portError(); PortOpen() below decides whether the probe asks at
    // all.
    if (!port.SetSettings(QLatin1String(kUpgradePortSettings)) || !port.SetPortOpen(true))
        m_portError = port.ErrorDescription();
    m_timedOut = true; // no answer, unless the port lets us ask
    if (port.PortOpen()) {
        m_replyState = ReplyState::AwaitDollar;
        m_timedOut = false;
        m_text.clear();
        co_await output(QByteArray(1, kEtx));
        // The flow waits the full 4 s whatever arrives, then asks ":WOMPsr" only if no reply
        // time-out has fired meanwhile.
        co_await Upgrade_Delay(4000);
        if (!m_timedOut)
            co_await ask(":WOMPsr", 1000);
    }
    // True only when the port opened and the last reply did not time out.
    co_return !m_timedOut;
}

// --- Identification ---

Flow UpgradeEngine::bRead_Controller_Info()
{
    // Continues from the probe's reply state: after a NAK (Refused) nothing is read and the result
    // is just whether it timed out.
    if (m_replyState != ReplyState::Satisfied)
        co_return !m_timedOut;
    const bool kvi = m_family == UpgradeFamily::Kvi;

    const bool flashRead = co_await ask("::v", 200);
    if (flashRead) {
        const QByteArray flash = fieldAfter(m_text, ":v", 4);
        // KVI needs all 4 characters; uTavo accepts a shorter field.
        if (kvi && flash.size() < 4)
            co_return failStage(UpgradeError::BadFlashVersion);
        m_info.flashVersion = kvi ? wordPairVersion(flash) : singleVersion(flash);
        emit infoChanged();
    }

    const bool coreRead = co_await ask("::c", 200);
    m_info.serialFieldTwips = 1185;
    if (coreRead) {
        if (kvi) {
            // Boot version: hex digits at positions 4-7 and 8-11 of the reply.
            bool majorOk = false, minorOk = false;
            // Example: "::c00030001" gives "0003" and "0001", read as hex major 3 and minor 1; the
            // size test is needed because toInt also accepts shorter strings.
            const QByteArray majorDigits = m_text.mid(3, 4), minorDigits = m_text.mid(7, 4);
            const int major = majorDigits.toInt(&majorOk, 16), minor = minorDigits.toInt(&minorOk, 16);
            if (!majorOk || !minorOk || majorDigits.size() < 4 || minorDigits.size() < 4)
                co_return failStage(UpgradeError::BadBootVersion);
            m_info.bootVersionText = versionText(major, minor);
            m_info.bootVersion = m_info.bootVersionText.toDouble();
            const double whole = roundHalfEven(m_info.bootVersion);
            // Loaders from 3.0 up, other than those rounding to 900 or 901, get the serial-number
            // caption, a wider field and a "::p" ask whose result is not used.
            if (m_info.bootVersion >= 3.0 && whole != 900 && whole != 901) {
                m_info.serialNumberCaption = true;
                m_info.serialFieldTwips = 1905;
                emit infoChanged();
                co_await ask("::p", 500);
            }
            // May set Refused, which skips the "::s" query below.
            applyCompatibility();
        } else {
            m_info.coreText = singleVersion(fieldAfter(m_text, ":c", 4));
            // A mismatch sets Refused, so the serial-number query below is skipped.
            if (m_info.coreText != m_scan.fileCore) {
                emit cue(UpgradeCue::ShowNext);
                emit message(coreMismatchText(), UpgradeColour::Refusal);
                m_replyState = ReplyState::Refused;
            }
        }
    }
    emit infoChanged();

    if (m_replyState != ReplyState::Satisfied)
        co_return !m_timedOut;
    const bool identityRead = co_await ask("::s", 500);
    if (identityRead) {
        readIdentity();
        if (m_settings.factory) {
            emit cue(UpgradeCue::ShowNext);
            emit message(serialPromptText(), UpgradeColour::Prompt);
        }
    }
    co_return !m_timedOut;
}

// KVI/MVI: which files a boot loader takes.
void UpgradeEngine::applyCompatibility()
{
    const double boot = m_info.bootVersion;
    const double file = m_scan.fileVersion;
    // Example: boot 2.5 is first class and takes files below 3.0 or rounding to 900 or 901; boot
    // 3.1 takes only files from 3.0 up, outside 900 to 903, with model letter 'I'.
    const bool firstClass = boot < 3.0 || (boot >= 900 && boot < 903);
    bool accepted;
    if (firstClass) {
        const double whole = roundHalfEven(file);
        accepted = whole == 900 || whole == 901 || file < 3.0;
    } else {
        accepted = file >= 3.0 && !(file >= 900 && file < 903) && m_scan.modelLetter == 'I';
    }
    if (accepted)
        return;
    emit message(illegalFileText(firstClass ? "    KVI upgrade needed." : "    KVI Plus upgrade needed."),
                 UpgradeColour::Refusal);
    emit cue(UpgradeCue::BackToFileChoice);
    m_replyState = ReplyState::Refused;
}

void UpgradeEngine::readIdentity()
{
    // Everything after ":s" to the end; control and non-ASCII characters become spaces before
    // trimming.
    QByteArray raw = fieldAfter(m_text, ":s");
    for (char &c : raw) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 33 || u >= 127)
            c = ' ';
    }
    const QString identity = QString::fromLatin1(raw).trimmed();
    // bootVersion is set only on the KVI path, so uTavo replies take the split form unless a value
    // remains from an earlier read.
    if (m_info.bootVersion >= 3.0) {
        m_info.serialNumber = identity;
        m_info.serialMaxLength = 15;
    } else {
        m_info.serialNumber = identity.left(10).trimmed();
        m_info.configuration = identity.mid(10, 15).trimmed();
        m_info.serialMaxLength = 10;
    }
    emit infoChanged();
}

// --- Transfer ---

Flow UpgradeEngine::bDo_Upgrade()
{
    // Set first so Abort() works from the first record on.
    m_running = true;
    m_aborted = false;
    // No accepted file: false with no message.
    if (!m_file.isValid() || m_file.records().isEmpty() || m_path.isEmpty()) {
        m_running = false;
        co_return false;
    }
    if (auto fault = bOpen_Upgrade_File()) {
        m_running = false;
        if (fault->kind == UpgradeFileFault::Kind::Missing) {
            Show_Upgrade_Error(UpgradeError::FileMissing);
        } else {
            emit message(fault->message(), UpgradeColour::Failure);
            emit cue(UpgradeCue::FocusCancel);
        }
        co_return false;
    }
    const bool kvi = m_family == UpgradeFamily::Kvi;
    const bool factory = m_settings.factory;
    // Set before any record goes out; Close_Upgrader reads it to decide the 9600 switch.
    m_transferDone = true;
    m_inTransfer = true;
    m_transferStartMs = m_clock.nowMs();
    m_progress = UpgradeProgress();
    m_progress.recordsTotal = m_scan.dataRecords;
    setProgress(0, QStringLiteral("Upgrading..."));
    // Built from the current serial and configuration, which the view may have changed after
    // identification.
    const QByteArray block = identityBlock(m_info.serialNumber, m_info.configuration);

    if (!kvi) {
        // uTavo preamble: extended address to the upper segment, the checksummed identity record,
        // then back to the lower segment; m_baudChanged is set after the first record whatever its
        // outcome.
        m_replyPeriodMs = kFirstUTavoReplyMs;
        const bool upperSet = co_await bSend_Hex_Record(":020000021000EC");
        m_running = upperSet && !m_aborted;
        m_baudChanged = true;
        m_replyPeriodMs = kReplyMs;
        if (m_running) {
            const bool identityOk = co_await bSend_Hex_Record(withChecksum(":0FFFEC00" + block));
            m_running = identityOk && !m_aborted;
            const bool lowerSet = co_await bSend_Hex_Record(":020000020000FC");
            m_running = lowerSet && !m_aborted;
        }
    } else {
        // KVI erase request; its reply does not affect the transfer.
        co_await ask("::e", 5000);
    }

    bool completed = false;
    bool failed = false;
    if (m_running) {
        bool upper = false;
        qint32 sentBytes = 0;
        for (const HexRecord &r : m_file.records()) {
            // Checked before every record, so Abort() or a failure stops the loop here.
            if (!m_running)
                break;
            bool sent = true;
            if (r.is(HexRecordType::Data)) {
                // Records isSentDataRecord rejects are neither counted nor sent.
                if (!isSentDataRecord(r, upper, m_family))
                    continue;
                sentBytes += r.count;
                double percent = m_progress.percent;
                // Example: 450 of 1000 bytes sent gives 45 and the label "Upgrading... 45%"; in
                // factory mode "  01", the address digits and " 45%".
                if (r.count > 0 && m_scan.totalBytes > 0)
                    percent = qMin(100.0f, float(sentBytes) / float(m_scan.totalBytes) * 100.0f);
                const QString head = factory ? QStringLiteral("  %1%2").arg(upper ? QLatin1String("01") : QLatin1String("00"),
                                                                           QLatin1String(r.addressDigits()))
                                             : QStringLiteral("Upgrading...");
                ++m_progress.recordsSent;
                setProgress(percent, head + QStringLiteral(" %1%").arg(qRound(percent)));
                // Named first: a conditional inside a co_await expression is
                // miscompiled by GCC 12 (its temporary is destroyed twice).
                QByteArray text = r.text;
                // In the upper segment, the uTavo identity record is replaced by one carrying the
                // block.
                if (!kvi && upper && r.address == kIdentityRecordAddress)
                    text = patchIdentity(r, block);
                sent = co_await bSend_Hex_Record(text);
            } else if (r.is(HexRecordType::ExtendedSegment)) {
                sent = co_await bSend_Hex_Record(r.text);
                // Taken after the segment record is sent, and used for the data records that
                // follow.
                upper = r.upperSegment();
            } else if (r.is(HexRecordType::EndOfFile)) {
                if (kvi)
                    sent = co_await bSend_Hex_Record(r.text);
                // uTavo sends no end record here, so reaching it counts as completed.
                completed = sent;
            } else {
                continue;
            }
            if (!sent) {
                m_running = false;
                failed = true;
                setProgress(m_progress.percent, factory ? m_progress.text + QStringLiteral(" - Failed") : QStringLiteral("Failed"));
                break;
            }
            if (completed)
                break;
        }
    }

    if (completed) {
        setProgress(m_progress.percent, QStringLiteral("Done"));
        m_text.clear();
        m_timedOut = false;
        if (kvi) {
            m_replyState = ReplyState::AwaitDollar;
            // KVI only: ETX with a '$' awaited, then 500 ms; the reply is not checked.
            co_await output(QByteArray(1, kEtx));
            co_await Upgrade_Delay(500);
        }
    }

    // A completed or exhausted loop without Abort() counts as a finished transfer; anything else
    // ends with an end record after 200 ms.
    if (m_running && !m_aborted) {
        m_running = false;
        emit cue(UpgradeCue::TransferComplete);
    } else {
        m_running = false;
        co_await Upgrade_Delay(200);
        co_await bSend_Hex_Record(":00000001FF");
        if (!failed)
            setProgress(m_progress.percent, QStringLiteral("Aborted"));
    }
    // The bar is set to 100 whatever the outcome; the label keeps Done, Failed or Aborted.
    setProgress(100, m_progress.text);
    emit cue(UpgradeCue::Beep);
    m_inTransfer = false;
    // The KVI port is closed at the end; the uTavo port stays open for Reset.
    if (kvi && m_port->PortOpen())
        m_port->SetPortOpen(false);
    // True even after a failure or abort; the outcome is in the progress label.
    co_return true;
}

// --- After a uTavo transfer ---

Flow UpgradeEngine::resetController()
{
    m_replyState = ReplyState::AwaitAck;
    // Sent without waiting for an ACK; only the 5 s delay follows.
    co_await Send_Upgrade_Text("::r\r");
    co_await Upgrade_Delay(5000);
    if (m_settings.canInterface)
        co_await Send_Upgrade_Text("\x01SYNC\x01");
    co_return true;
}

} // namespace qmx
