#pragma once

#include "cancommands.h"
#include "canlink.h"
#include "records.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace qmx {

// The conversation with one CAN interface through a terminal: command-and-
// wait exchanges, establishing communication, reading the configuration
// back, applying pages, the RS-232 rate change and the closing steps.
//
// Nothing here waits: an operation sends its first line and returns; the
// terminal hands in what it receives (feed) and the firing of the timer it
// was asked for (timeout), and the operation moves on until it ends with
// finished(). One operation runs at a time.
class CanEngine : public QObject {
    Q_OBJECT
public:
    enum class Operation { None, Establish, ReadBack, Apply, Command, Close };
    Q_ENUM(Operation)
    // "OFF Line", "Communicating", "No Communications".
    enum class Status { OffLine, Communicating, NoCommunications };
    Q_ENUM(Status)
    // The operator must act on the module's "Config" input.
    enum class Prompt { ConnectConfig, DisconnectConfig };
    Q_ENUM(Prompt)

    struct Options {
        bool canExtras = false; // -c: the module's character delay is applied too
        bool noDevice = false;  // -d: replies count as received, read-back succeeds at once
    };

    CanEngine(CanKind kind, CanLink *link, QObject *parent = nullptr);

    CanKind kind() const { return m_kind; }
    void setOptions(Options options) { m_options = options; }
    Options options() const { return m_options; }
    CanLineFormat format() const { return m_format; }

    // The working settings block the pages edit and the operations use.
    CanModeRec &working() { return m_working; }
    const CanModeRec &working() const { return m_working; }
    short charDelay() const { return m_charDelay; }
    void setCharDelay(short delay) { m_charDelay = delay; }

    Status status() const { return m_status; }
    Operation operation() const { return m_op; }
    bool busy() const { return m_op != Operation::None; }
    bool inConfigMode() const { return m_configMode; }
    bool hasBackup() const { return m_hasBackup; }
    bool mustAskDisconnect() const { return m_askDisconnect; }

    // Operations; each returns false and does nothing while another runs.
    // Brings the port to the block's RS-232 rate and reads the configuration
    // (the module: its dongle side first, then, after the operator has
    // grounded "Config", the module itself).
    bool establish();
    // "VER" and "RECALL" in the module's format, "GETcfg" in the dongle's.
    bool readBack();
    // The pages' commands in order, each page stopping at its first failure.
    bool apply(const QList<CanPage> &pages);
    // A default-settings button: the command, then the configuration read back.
    bool sendThenReadBack(CanCommand cmd);
    // The closing steps (OK after its apply, or Cancel).
    bool close(bool applyFailed);

    // promptOperator() was raised and operatorDone() not yet called.
    bool awaitingOperator() const { return m_wait == Wait::Operator; }
    // The operator has done what promptOperator() asked.
    void operatorDone();
    // The window is going: the running operation stops without finishing.
    void cancel();

    // From the terminal: text received in a reply mode, and the timer.
    void feed(const QByteArray &text);
    void timeout();

    // About the operation that ended last.
    QString lastError() const { return m_lastError; }
    QList<CanPage> failedPages() const { return m_failedPages; }
    // The module's answer to "VER" (collected, not interpreted).
    QByteArray versionReply() const { return m_version; }

Q_SIGNALS:
    void finished(qmx::CanEngine::Operation op, bool ok);
    void statusChanged(qmx::CanEngine::Status status);
    // working() was replaced; the fields show it again.
    void workingReplaced();
    void promptOperator(qmx::CanEngine::Prompt prompt);

private:
    using Next = std::function<void(bool)>;
    enum class Wait { None, Reply, Settle, Operator };

    bool start(Operation op);
    void finish(bool ok);
    void fail(const QString &why);
    void setStatus(Status status);

    void exchange(const QByteArray &line, CanReplyMode mode, Next next);
    void command(CanCommand cmd, int value, int index, Next next);
    void endExchange(bool replied);
    void runSteps(const QList<CanStep> &steps, qsizetype i, Next next);
    void applyPages(const QList<CanPage> &pages, qsizetype i, Next next);
    void readBackThen(Next next);
    void rateChange(int baud, bool firstMustAnswer, Next next);
    void ask(Prompt prompt, std::function<void()> next);
    void closeFinalSteps(bool restored);

    CanKind m_kind;
    CanLink *m_link;
    Options m_options;
    CanLineFormat m_format;
    CanModeRec m_working;
    CanModeRec m_backup;
    short m_charDelay = 0;
    Status m_status = Status::OffLine;
    Operation m_op = Operation::None;
    bool m_configMode = false;
    bool m_hasBackup = false;
    bool m_askDisconnect = false;
    QString m_lastError;
    QList<CanPage> m_failedPages;
    QByteArray m_version;

    // The exchange in flight.
    Wait m_wait = Wait::None;
    QByteArray m_line;
    CanReplyMode m_mode = CanReplyMode::Terminal;
    QByteArray m_reply;          // mode 10: the command line and what followed
    QList<QByteArray> m_lines;   // mode 7
    int m_lineCount = 0;
    bool m_result = false;
    Next m_next;
    std::function<void()> m_afterPrompt;
};

} // namespace qmx
