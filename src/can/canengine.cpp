/*
 * Drives one CAN interface's configuration as a chain of callbacks. Each operation claims the
 * engine through start(), sends a line through the CanLink and returns, and every later step runs
 * from feed() or timeout() when the terminal reports text or a fired timer. exchange() records the
 * line, reply mode and continuation, and endExchange() stops the timer, puts the link back in
 * terminal mode and hands the result to that continuation. Longer work chains exchanges through
 * nested lambdas or index-recursive helpers (runSteps, applyPages) and ends in finish(). An
 * operator prompt parks the chain in m_afterPrompt until operatorDone() is called.
 */
#include "canengine.h"

#include "canreadback.h"

#include <utility>

namespace qmx {

namespace {

constexpr char kAck = '\x06';
constexpr char kEnq = '\x05';

// Trims surrounding whitespace such as a trailing CR LF so the command reads cleanly inside an
// error message; Latin-1 maps every byte to one character.
QString shown(const QByteArray &line)
{
    return QString::fromLatin1(line.trimmed());
}

} // namespace

// The line format starts from the kind; establish() and close() switch it later.
CanEngine::CanEngine(CanKind kind, CanLink *link, QObject *parent)
    : QObject(parent), m_kind(kind), m_link(link),
      m_format(kind == CanKind::Module ? CanLineFormat::Module : CanLineFormat::Dongle)
{
}

// Clearing the error and the failed pages here makes lastError() and failedPages() describe the
// operation that ends next. Every public operation returns false when this refuses.
bool CanEngine::start(Operation op)
{
    if (busy())
        return false;
    m_op = op;
    m_lastError.clear();
    m_failedPages.clear();
    return true;
}

void CanEngine::finish(bool ok)
{
    // The operation is cleared before finished() is emitted, so busy() is already false in its
    // handlers and they may start the next operation.
    const Operation op = std::exchange(m_op, Operation::None);
    m_wait = Wait::None;
    Q_EMIT finished(op, ok);
}

void CanEngine::fail(const QString &why)
{
    // Only the first reason is kept, so a later failure in the same chain does not hide the cause.
    if (m_lastError.isEmpty())
        m_lastError = why;
}

void CanEngine::setStatus(Status status)
{
    // statusChanged() is emitted only on a real change.
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged(status);
}

void CanEngine::cancel()
{
    // The timer and receive mode are touched only while a reply or settle tick is outstanding.
    // With m_next and m_afterPrompt dropped, a late feed(), timeout() or operatorDone() finds
    // nothing to continue, and finished() is never emitted.
    const bool waiting = m_wait == Wait::Reply || m_wait == Wait::Settle;
    m_wait = Wait::None;
    m_next = nullptr;
    m_afterPrompt = nullptr;
    m_op = Operation::None;
    if (waiting) {
        m_link->stopTimer();
        m_link->setReceiveMode(CanReplyMode::Terminal);
    }
}

// ---- one command and its reply

void CanEngine::exchange(const QByteArray &line, CanReplyMode mode, Next next)
{
    // The line is kept for the time-out length, the error texts and, after VER, stripping the
    // echoed command from the reply.
    m_line = line;
    m_mode = mode;
    // The terminal collects a mode-10 reply behind the command line itself.
    m_reply = mode == CanReplyMode::CollectReply ? line : QByteArray();
    // GETcfg's lines are preallocated as empty entries that feed() fills by index.
    m_lines = mode == CanReplyMode::CollectLines ? QList<QByteArray>(kCanGetcfgLines) : QList<QByteArray>();
    m_lineCount = 0;
    m_next = std::move(next);
    // When the port refuses the line, the continuation runs at once with false and no wait begins.
    // m_next is emptied before the call so the continuation can start a new exchange that sets its
    // own m_next.
    if (!m_link->sendLine(line, mode)) {
        m_link->setReceiveMode(CanReplyMode::Terminal);
        fail(QStringLiteral("the port did not take \"%1\"").arg(shown(line)));
        std::exchange(m_next, nullptr)(false);
        return;
    }
    m_wait = Wait::Reply;
    // The time-out is scaled to the length of the line sent.
    m_link->startTimer(CanTimer::Reply, int(line.size()));
}

void CanEngine::command(CanCommand cmd, int value, int index, Next next)
{
    // The line is built in the current format and the reply mode is chosen by the command.
    exchange(canCommandLine(m_format, cmd, value, index), canReplyMode(cmd), std::move(next));
}

void CanEngine::feed(const QByteArray &text)
{
    // Text outside a reply wait (settle tick, operator prompt, idle) is ignored.
    if (m_wait != Wait::Reply)
        return;
    switch (m_mode) {
    case CanReplyMode::WaitAck:
        // Any chunk containing the acknowledgement ends the exchange; other text is discarded. The
        // collecting modes never end here, only by time-out.
        if (text.contains(kAck))
            endExchange(true);
        break;
    case CanReplyMode::CollectLines:
        // Every chunk restarts the time-out, so a long reply is not cut off.
        m_link->startTimer(CanTimer::Reply, int(m_line.size()));
        // Characters beyond the preallocated lines are dropped, but each newline is still counted,
        // so m_lineCount can exceed m_lines.size(); for example, 36 newlines give a count of 36
        // while only 35 lines are kept.
        for (const char c : text) {
            if (m_lineCount < m_lines.size())
                m_lines[m_lineCount].append(c);
            if (c == '\n')
                ++m_lineCount;
        }
        break;
    case CanReplyMode::CollectReply:
        m_link->startTimer(CanTimer::Reply, int(m_line.size()));
        m_reply.append(text);
        break;
    case CanReplyMode::Terminal:
        break;
    }
}

void CanEngine::timeout()
{
    // A reply time-out ends the exchange unanswered; the settle tick passes on the result that
    // endExchange() stored.
    if (m_wait == Wait::Reply) {
        endExchange(false);
    } else if (m_wait == Wait::Settle) {
        m_wait = Wait::None;
        std::exchange(m_next, nullptr)(m_result);
    }
}

void CanEngine::endExchange(bool replied)
{
    m_link->stopTimer();
    m_link->setReceiveMode(CanReplyMode::Terminal);
    // The collecting modes end with the time-out; their content decides.
    const bool collecting = m_mode != CanReplyMode::WaitAck;
    // Only an unanswered acknowledgement wait records an error. With noDevice set, nothing is
    // recorded and the result counts as true.
    if (!replied && !collecting && !m_options.noDevice)
        fail(QStringLiteral("no acknowledgement for \"%1\"").arg(shown(m_line)));
    m_result = replied || m_options.noDevice;
    if (m_kind == CanKind::Module) {
        // The module's answer is not judged: it gets one tick of the window's
        // timer after each command and the command counts as done.
        m_result = true;
        m_wait = Wait::Settle;
        m_link->startTimer(CanTimer::Settle, 0);
        return;
    }
    // For the dongle the continuation runs straight away.
    m_wait = Wait::None;
    std::exchange(m_next, nullptr)(m_result);
}

// The continuation of steps[i] starts steps[i + 1], so the first failing step stops the rest and
// reports false; an empty list reports true at once. The lambdas copy the list so it outlives the
// caller's.
void CanEngine::runSteps(const QList<CanStep> &steps, qsizetype i, Next next)
{
    if (i >= steps.size()) {
        next(true);
        return;
    }
    const CanStep &step = steps.at(i);
    // On the dongle a Baud step goes through rateChange() with firstMustAnswer true, so the
    // interface must acknowledge at the old rate before the port is reopened.
    if (step.cmd == CanCommand::Baud && m_format == CanLineFormat::Dongle) {
        if (step.value <= 0) {
            // A baud code from a damaged settings file names no rate.
            fail(QStringLiteral("the RS-232 rate is not one of the list"));
            next(false);
            return;
        }
        rateChange(step.value, true, [this, steps, i, next](bool ok) {
            ok ? runSteps(steps, i + 1, next) : next(false);
        });
        return;
    }
    command(step.cmd, step.value, step.index, [this, steps, i, next](bool ok) {
        ok ? runSteps(steps, i + 1, next) : next(false);
    });
}

// ---- reading the configuration back

void CanEngine::readBackThen(Next next)
{
    // Nothing is read and the working record is left untouched.
    if (m_options.noDevice) {
        next(true);
        return;
    }
    if (m_format == CanLineFormat::Dongle) {
        // The exchange's own result is ignored because GETcfg ends only by time-out; the parse
        // decides, and m_working changes only when it succeeds.
        command(CanCommand::GETcfg, 0, kCanNoTarget, [this, next](bool) {
            const CanReadBack r = canParseGetcfg(m_lines, m_lineCount, m_working);
            if (!r.ok) {
                fail(r.error);
                next(false);
                return;
            }
            Q_EMIT workingReplaced();
            next(true);
        });
        return;
    }
    command(CanCommand::VER, 0, kCanNoTarget, [this, next](bool) {
        // The collected reply begins with the echoed command line, so only what followed it is
        // kept.
        m_version = m_reply.mid(m_line.size());
        command(CanCommand::RECALL, 0, kCanNoTarget, [this, next](bool) {
            const CanReadBack r = canParseRecall(m_reply, m_working);
            if (!r.ok) {
                fail(r.error);
                next(false);
                return;
            }
            // The delay from RECALL replaces m_charDelay, which canPageSteps() uses when pages are
            // applied.
            m_charDelay = r.charDelay;
            Q_EMIT workingReplaced();
            next(true);
        });
    });
}

bool CanEngine::readBack()
{
    if (!start(Operation::ReadBack))
        return false;
    readBackThen([this](bool ok) { finish(ok); });
    return true;
}

bool CanEngine::sendThenReadBack(CanCommand cmd)
{
    if (!start(Operation::Command))
        return false;
    // The configuration is read back only when the command succeeded.
    command(cmd, 0, kCanNoTarget, [this](bool ok) {
        if (!ok) {
            finish(false);
            return;
        }
        readBackThen([this](bool read) { finish(read); });
    });
    return true;
}

// ---- the RS-232 rate

void CanEngine::rateChange(int baud, bool firstMustAnswer, Next next)
{
    // The port's rate and the error text are saved before anything is sent. restore() puts the
    // earlier error back before fail(), so a "no acknowledgement" from these exchanges gives way
    // to the reason the rate change failed, unless an earlier error was already there.
    const int previous = m_link->baud();
    const QString earlierError = m_lastError;
    const QByteArray line = canCommandLine(CanLineFormat::Dongle, CanCommand::Baud, baud);
    // Back to the rate the port had, with the reason in place of any other.
    const auto restore = [this, previous, earlierError, next](const QString &why) {
        m_lastError = earlierError;
        fail(why);
        m_link->reopenAt(previous);
        next(false);
    };
    exchange(line, CanReplyMode::WaitAck,
             [this, baud, line, firstMustAnswer, earlierError, restore, next](bool answered) {
        // With firstMustAnswer false, an unanswered first line is accepted and the port is
        // reopened anyway.
        if (firstMustAnswer && !answered) {
            next(false);
            return;
        }
        if (!m_link->reopenAt(baud)) {
            restore(QStringLiteral("the port would not open at %1 baud").arg(baud));
            return;
        }
        // Said again at the new rate: only an answer there proves the change
        // (unanswered at the old rate is expected when the interface is there already).
        exchange(line, CanReplyMode::WaitAck, [this, baud, earlierError, restore, next](bool ok) {
            if (!ok) {
                restore(QStringLiteral("no answer at %1 baud").arg(baud));
                return;
            }
            // Success drops any "no acknowledgement" error that an unanswered first line left
            // behind.
            m_lastError = earlierError;
            m_link->keepRate(baud);
            next(true);
        });
    });
}

// ---- establishing communication

bool CanEngine::establish()
{
    if (!start(Operation::Establish))
        return false;
    // Each establish starts in the dongle format with the session flags cleared. For the module,
    // the dongle side is read and backed up, then setCAN and RESETpgm are sent. After the
    // operator's prompt, the module is read in its own format, and only a successful read there
    // makes close() ask for the disconnect.
    m_format = CanLineFormat::Dongle;
    m_configMode = false;
    m_hasBackup = false;
    m_askDisconnect = false;
    const auto done = [this](bool ok) {
        setStatus(ok ? Status::Communicating : Status::NoCommunications);
        finish(ok);
    };
    const auto identify = [this, done](bool atRate) {
        if (!atRate) {
            done(false);
            return;
        }
        readBackThen([this, done](bool read) {
            // For the dongle, or after a failed read, config mode simply follows the read result.
            if (!read || m_kind != CanKind::Module) {
                m_configMode = read;
                done(read);
                return;
            }
            // The dongle side's configuration is kept so that close() can write it back.
            m_backup = m_working;
            m_hasBackup = true;
            command(CanCommand::setCAN, 0, kCanNoTarget, [this, done](bool set) {
                if (!set) {
                    done(false);
                    return;
                }
                command(CanCommand::RESETpgm, 0, kCanNoTarget, [this, done](bool reset) {
                    if (!reset) {
                        done(false);
                        return;
                    }
                    m_configMode = true;
                    ask(Prompt::ConnectConfig, [this, done] {
                        m_format = CanLineFormat::Module;
                        readBackThen([this, done](bool ok) {
                            m_askDisconnect = ok;
                            done(ok);
                        });
                    });
                });
            });
        });
    };
    // When the stored baud code names no rate, the port keeps its present rate and identification
    // goes ahead directly.
    const int rate = canRateOfCode(m_working.TAVOBaud);
    if (rate > 0)
        rateChange(rate, false, identify);
    else
        identify(true);
    return true;
}

void CanEngine::ask(Prompt prompt, std::function<void()> next)
{
    // No timer runs during a prompt, so the chain waits until operatorDone() or cancel().
    m_wait = Wait::Operator;
    m_afterPrompt = std::move(next);
    Q_EMIT promptOperator(prompt);
}

void CanEngine::operatorDone()
{
    // Without an outstanding prompt the call does nothing, so repeated calls are harmless.
    if (m_wait != Wait::Operator)
        return;
    m_wait = Wait::None;
    std::exchange(m_afterPrompt, nullptr)();
}

// ---- applying pages

void CanEngine::applyPages(const QList<CanPage> &pages, qsizetype i, Next next)
{
    // Every page is attempted even after one fails. For example, with pages {1, 2, 3} and page 2
    // failing, pages 1 and 3 still run, failedPages() holds {2} and the result is false.
    if (i >= pages.size()) {
        next(m_failedPages.isEmpty());
        return;
    }
    // The page is copied because the continuation captures it.
    const CanPage page = pages.at(i);
    // Each page's steps are built when that page starts, from the current format, working record
    // and character delay.
    const QList<CanStep> steps = canPageSteps(m_format, page, m_working, m_charDelay, m_options.canExtras);
    runSteps(steps, 0, [this, pages, i, page, next](bool ok) {
        if (!ok)
            m_failedPages.append(page);
        applyPages(pages, i + 1, next);
    });
}

bool CanEngine::apply(const QList<CanPage> &pages)
{
    if (!start(Operation::Apply))
        return false;
    applyPages(pages, 0, [this](bool ok) { finish(ok); });
    return true;
}

// ---- closing

bool CanEngine::close(bool applyFailed)
{
    if (!start(Operation::Close))
        return false;
    // After a failed apply, the module skips only the disconnect prompt, while the dongle skips
    // the final RESETpgm.
    if (applyFailed) {
        if (m_kind == CanKind::Module)
            m_askDisconnect = false;
        else
            m_configMode = false;
    }
    // Without a backup, the restore is skipped and the remaining steps report success.
    if (!(m_configMode && m_hasBackup)) {
        closeFinalSteps(true);
        return true;
    }
    // The module's dongle side gets back the configuration it had.
    m_format = CanLineFormat::Dongle;
    m_working = m_backup;
    Q_EMIT workingReplaced();
    // The restore sends an enquiry, then PGMcfg, then every page from the backup. Any failure
    // clears config mode, so the final RESETpgm is not sent.
    exchange(QByteArray(1, kEnq), CanReplyMode::WaitAck, [this](bool enq) {
        if (!enq) {
            m_configMode = false;
            closeFinalSteps(false);
            return;
        }
        command(CanCommand::PGMcfg, 0, kCanNoTarget, [this](bool pgm) {
            if (!pgm) {
                m_configMode = false;
                closeFinalSteps(false);
                return;
            }
            QList<CanPage> all;
            for (int p = 0; p < kCanPageCount; ++p)
                all.append(CanPage(p));
            applyPages(all, 0, [this](bool ok) {
                m_configMode = ok;
                closeFinalSteps(ok);
            });
        });
    });
    return true;
}

void CanEngine::closeFinalSteps(bool restored)
{
    // The disconnect prompt can be raised only once, since the flag is cleared before asking. The
    // result is restored whatever the RESETpgm answer was.
    const auto disconnect = [this, restored] {
        if (!m_askDisconnect) {
            finish(restored);
            return;
        }
        m_askDisconnect = false;
        ask(Prompt::DisconnectConfig, [this, restored] { finish(restored); });
    };
    if (!m_configMode) {
        disconnect();
        return;
    }
    // RESETpgm always goes out in the dongle's format and its answer is not judged.
    exchange(canCommandLine(CanLineFormat::Dongle, CanCommand::RESETpgm), CanReplyMode::WaitAck,
             [this, disconnect](bool) {
                 m_configMode = false;
                 disconnect();
             });
}

} // namespace qmx
