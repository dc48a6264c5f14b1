/*
 * Turns a terminal's function-key record into bar texts and group menu items, and runs a clicked
 * key on the terminal's send path. A click either starts a key or, while one is busy, raises the
 * stop flag shared by every terminal. A running key walks its contents one character at a time:
 * plain and quoted characters are sent, and caret codes control capture, the stopwatch, delays,
 * repeats, nested keys and control characters. Events run between steps, so QPointer guards check
 * whether the runner was destroyed meanwhile.
 */
#include "funckeyrun.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace qmx {

namespace {
constexpr qint32 kMaxDigitsValue = 32767;

// Decimal digits at pos (0 when none), at most 32767; pos moves past them.
qint32 takeNumber(const QString &s, qsizetype &pos)
{
    qint32 n = 0;
    while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9') {
        // Clamped at each digit so long runs cannot overflow; "^d99999" gives 32767. "^d250x"
        // gives 250 with pos left on 'x'.
        n = std::min(n * 10 + (s[pos].unicode() - u'0'), kMaxDigitsValue);
        ++pos;
    }
    return n;
}

void releaseRunning(FuncKeyShared &shared)
{
    // Never goes below zero. When the last key anywhere ends, the stop request is cleared so later
    // keys can run.
    shared.iFKeys_Running = std::max(0, shared.iFKeys_Running - 1);
    if (shared.iFKeys_Running == 0)
        shared.bFKey_Stop = false;
}
} // namespace

namespace {
QString groupName(const CommRec &rec, int group)
{
    const QString name = group >= 0 && group < rec.FGrpName.size() ? rec.FGrpName[group] : QString();
    return name.isEmpty() ? QStringLiteral("Function Key Group Number %1").arg(group + 1) : name;
}
} // namespace

FuncKeyBarTexts FuncKeyBarTextsFor(const CommRec &rec)
{
    FuncKeyBarTexts t;
    // FGroup is the index of the group's first key, ten keys per group; FGroup 20 gives group 2
    // and panel "3 ".
    const int group = rec.FGroup / 10;
    t.groupPanel = QStringLiteral("%1 ").arg(group + 1);
    t.groupTip = groupName(rec, group);
    t.caption = rec.FKeyEn ? rec.Name + QStringLiteral(" :: ") + t.groupTip : rec.Name;
    for (int i = 0; i < 10; ++i) {
        const int k = rec.FGroup + i;
        // A key outside the list shows an empty label and the tip "(F1) ".
        const FuncKeyRec key = k >= 0 && k < rec.FuncKeys.size() ? rec.FuncKeys[k] : FuncKeyRec{};
        t.keyCaptions[i] = key.Label;
        t.keyTips[i] = QStringLiteral("(F%1) ").arg(i + 1) + key.Command;
    }
    return t;
}

QStringList GroupMenuItems(const CommRec &rec)
{
    QStringList items;
    // Shows at least one item even when FGroupCt is 0.
    for (int g = 0; g < std::max<int>(rec.FGroupCt, 1); ++g) {
        const QString name = g < rec.FGrpName.size() ? rec.FGrpName[g] : QString();
        items << QStringLiteral("Group %1 - ").arg(g + 1) + name;
    }
    return items;
}

FuncKeyRunner::FuncKeyRunner(SendPath *send, FuncKeyHost *host, FuncKeyShared *shared, QObject *parent)
    : QObject(parent), m_send(send), m_host(host), m_shared(shared)
{
}

void FuncKeyRunner::cmdFunc_MouseUp(int index, Qt::MouseButton button)
{
    QPointer<FuncKeyRunner> self(this);
    if (button == Qt::RightButton) {
        // While a key is busy, either button only raises the shared stop, which stops keys on all
        // terminals.
        if (m_state.busy) {
            m_shared->bFKey_Stop = true;
        } else {
            m_host->openKeySetup(index);
        }
    } else if (button == Qt::LeftButton) {
        if (m_state.busy)
            m_shared->bFKey_Stop = true;
        else
            Run_Key(index);
    }
    if (self && !m_send->closing())
        m_host->focusScreen();
}

QString FuncKeyRunner::keyContents(int index) const
{
    const CommRec &rec = m_send->record();
    const int i = rec.FGroup + index;
    return i >= 0 && i < rec.FuncKeys.size() ? rec.FuncKeys[i].Command : QString();
}

bool FuncKeyRunner::mustStop() const
{
    const BytePort *port = m_send->port();
    // True once StopKey cleared busy, a stop was requested anywhere, or the port is gone or
    // closed.
    return !m_state.busy || m_shared->bFKey_Stop || !port || !port->PortOpen();
}

FuncKeyRunner::Outcome FuncKeyRunner::Run_Key(int index)
{
    if (!m_send->record().Connected)
        return Outcome::Done;
    ++m_shared->iFKeys_Running;
    m_host->setKeyBold(index, true);
    m_state.busy = true;
    ++m_depth;
    QPointer<FuncKeyRunner> self(this);
    // Copied because the runner may be destroyed during execute, and the count must still be
    // released.
    FuncKeyShared *shared = m_shared;
    const Outcome outcome = execute(keyContents(index), index);
    if (!self) {
        // The window went away under the key: only the shared count is left to settle.
        releaseRunning(*shared);
        return Outcome::Closing;
    }
    // The repeat mark lasts until the outermost key ends.
    if (--m_depth == 0)
        m_repeated = false;
    endKey(index, outcome == Outcome::Closing);
    return outcome;
}

void FuncKeyRunner::endKey(int index, bool windowGone)
{
    if (!windowGone)
        m_host->setKeyBold(index, false);
    // Resets busy and every pass counter.
    m_state = FKeyRunState{};
    releaseRunning(*m_shared);
}

bool FuncKeyRunner::sendChar(QChar ch)
{
    QPointer<FuncKeyRunner> self(this);
    return m_send->Send_To_Comm(QString(ch), true, QChar(u'\r'), [self] { return !self || self->mustStop(); });
}

FuncKeyRunner::Outcome FuncKeyRunner::execute(const QString &contents, int index)
{
    QPointer<FuncKeyRunner> self(this);
    const auto stopFn = [self] { return !self || self->mustStop(); };
    // Why a send or a wait ended early.
    const auto cutShort = [&] {
        if (!self || m_send->closing())
            return Outcome::Closing;
        return mustStop() ? Outcome::Stopped : Outcome::Aborted;
    };
    const QString keyName = QStringLiteral("F%1 - ").arg(index + 1);
    std::array<qint32, 6> targets{};
    short maxLevel = 0;
    bool quoted = false;
    qsizetype p = 0;
    m_state.level = 0;
    while (p < contents.size()) {
        // Lets clicks, a stop request or a window close be seen before each character.
        QCoreApplication::processEvents();
        if (!self || m_send->closing())
            return Outcome::Closing;
        if (mustStop())
            return Outcome::Stopped;
        const QChar c = contents[p];
        // Inside double quotes a caret is sent literally. The quote itself toggles the mode and is
        // sent.
        if (c != u'^' || quoted) {
            if (c == u'"')
                quoted = !quoted;
            if (!sendChar(c))
                return cutShort();
            ++p;
            continue;
        }
        // A caret at the very end is sent as it is.
        if (p + 1 >= contents.size()) {
            if (!sendChar(u'^'))
                return cutShort();
            ++p;
            continue;
        }
        const QChar d = contents[p + 1];
        p += 2;
        bool ok = true;
        switch (d.unicode()) {
        case u'^':
            ok = sendChar(u'^');
            break;
        case u'c':
            m_host->captureOnFromKey();
            break;
        case u'o':
            m_host->captureOff();
            break;
        case u't':
            // "^t1" starts the stopwatch unless it is running, "^t0" stops it, and a bare "^t"
            // does nothing.
            if (p < contents.size() && contents[p] == u'1') {
                ++p;
                if (!m_host->stopwatchRunning())
                    m_host->startStopwatch();
            } else if (p < contents.size() && contents[p] == u'0') {
                ++p;
                m_host->stopStopwatch();
            }
            break;
        case u'p':
            // "^p" waits 1 s, "^m" 50 ms, and "^dN" N ms.
            ok = m_send->Delay_MSec(1000, stopFn);
            break;
        case u'm':
            ok = m_send->Delay_MSec(50, stopFn);
            break;
        case u'd':
            ok = m_send->Delay_MSec(takeNumber(contents, p), stopFn);
            break;
        case u'r': {
            const qint32 n = takeNumber(contents, p);
            // Numbers the "^r" codes met in this pass, so each keeps its own counter. "AB^r3"
            // sends AB, shows " 1", then AB again, shows " 0", then AB a third time, resets the
            // counter and carries on past the code.
            const short level = ++m_state.level;
            if (level > 5)
                return Outcome::Stopped;
            targets[level] = n;
            maxLevel = std::max(maxLevel, level);
            qint32 &passes = m_state.passes[level];
            if (n > 0) {
                if (passes >= n - 1) {
                    passes = 0;
                    break;
                }
                QString msg = keyName;
                // One field per level: the passes still to come, or " C" for a continuous repeat.
                for (short l = 1; l <= maxLevel; ++l)
                    msg += targets[l] == 0 ? QStringLiteral(" C")
                                           : QStringLiteral(" %1").arg(targets[l] - m_state.passes[l] - 1);
                m_host->setFKeyMessage(msg);
                ++passes;
            } else if (maxLevel == 1) {
                ++passes;
                m_host->setFKeyMessage(keyName + QString::number(passes) + QStringLiteral(" - Continuous"));
                m_host->restartMessageTimer();
            }
            m_state.level = 0;
            // Restarts the contents from the beginning. The level is reset so each "^r" gets the
            // same level on every pass.
            p = 0;
            m_repeated = true;
            break;
        }
        case u'f': {
            const qint32 k = takeNumber(contents, p);
            // "^fK" runs key K of the current group; a K outside 1..10 is ignored.
            if (k < 1 || k > 10)
                break;
            // Each Run_Key raises m_depth, so this bounds recursion.
            if (m_depth >= kMaxNesting)
                return Outcome::Aborted;
            // The nested key counts its own repeats; the caller's are restored after it.
            const FKeyRunState saved = m_state;
            const bool repeatedBefore = m_repeated;
            m_state = FKeyRunState{};
            const Outcome nested = Run_Key(k - 1);
            if (!self)
                return Outcome::Closing;
            m_state = saved;
            m_repeated = repeatedBefore;
            if (nested == Outcome::Closing || nested == Outcome::Aborted)
                return nested;
            break;
        }
        default:
            // "^@".."^_" send codes 0..31, so "^M" sends CR (0x4D - 0x40 = 0x0D). Any other code
            // sends a caret and drops the character after it.
            if (d >= u'@' && d <= u'_')
                ok = sendChar(QChar(d.unicode() - 0x40));
            else
                ok = sendChar(u'^');
            break;
        }
        if (!ok)
            return cutShort();
    }
    return Outcome::Done;
}

} // namespace qmx
