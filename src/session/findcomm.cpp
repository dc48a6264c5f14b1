/*
 * Finds the baud rate a device answers at, logging every attempt. FindCommProbes() builds four
 * query forms per device kind. Find() walks kFindCommRates, sets the port to rate,n,8,1, and runs
 * the four probes. Each probe sends Ctrl+C, waits, drops any reply, sends the probe and reads the
 * answer after the rate's reply wait. Waits go through a PaceClock. After each wait or signal, a
 * QPointer check stops work at once if the object was deleted meanwhile. The helpers turn raw
 * bytes into log text and build the Ctrl+C delay menu.
 */
#include "findcomm.h"

#include "checksum.h"
#include "cp1252.h"

namespace qmx {

namespace {

constexpr int kCtlCDelayItemCount = 9;

// Query texts per device kind; the checksum forms are built from them.
QString queryText(DeviceKind device)
{
    switch (device) {
    case DeviceKind::UTavo:
    case DeviceKind::Marovelt:
        return QStringLiteral("pr bd,em,vr");
    case DeviceKind::Korvex:
    case DeviceKind::Ferdane:
        return QStringLiteral("pr bd,\" \",em,\" \",by,\" \",vr");
    default:
        return QStringLiteral("print baud 1,\" \",echo 1,\" \",bsy,\" \",ver");
    }
}

} // namespace

// Order is plain, party ('*' prefix, LF end), plain with checksum, party with checksum; probe()
// treats indexes 1 and 3 as the party forms.
QList<QByteArray> FindCommProbes(DeviceKind device)
{
    const QString q = queryText(device);
    const QString party = QLatin1Char('*') + q;
    if (device == DeviceKind::UTavo || device == DeviceKind::Korvex || device == DeviceKind::Ferdane
        || device == DeviceKind::Marovelt) {
        return {TextToPortBytes(q + u'\r'), TextToPortBytes(party + u'\n'), TextToPortBytes(q + FuncKeyChecksum(q) + u'\r'),
                TextToPortBytes(party + FuncKeyChecksum(party) + u'\n')};
    }
    // Kinds without checksums or party lines get the plain query again.
    const QByteArray plain = TextToPortBytes(q + u'\r');
    // Still four entries, so probe indexes 0 to 3 are valid for every kind.
    return {plain, TextToPortBytes(party + u'\n'), plain, plain};
}

QString FindCommMatchText(DeviceKind device, qint32 baud)
{
    // First two digits of the rate: 9600 gives "96", so a UTavo reply must contain "96 " and a
    // Marovelt reply "96,".
    const QString code = QString::number(baud).left(2);
    switch (device) {
    case DeviceKind::UTavo:
    case DeviceKind::Korvex:
    case DeviceKind::Ferdane:
        return code + u' ';
    case DeviceKind::Marovelt:
        return code + u',';
    default:
        return {};
    }
}

QString FindCommDisplay(const QByteArray &bytes)
{
    QString out;
    for (const char c : bytes) {
        const auto code = static_cast<unsigned char>(c);
        // NUL bytes are dropped; other control bytes and bytes above 127 become upper-case <hh>,
        // so 0x0D shows as <0D>.
        if (code == 0)
            continue;
        if (code < 32 || code > 127)
            out += QStringLiteral("<%1>").arg(code, 2, 16, QLatin1Char('0')).toUpper();
        else
            out += QLatin1Char(c);
    }
    return out;
}

QStringList CtlCDelayItems()
{
    QStringList items;
    // One entry per delay index, in seconds with one decimal; 1500 ms would read "1.5 sec".
    for (int i = 0; i < kCtlCDelayItemCount; ++i)
        items << QStringLiteral("%1 sec").arg(CtlCDelayMs(i) / 1000.0, 0, 'f', 1);
    return items;
}

int CtlCDelayStartIndex(DeviceKind device)
{
    // Both start indexes lie within the nine items.
    return device == DeviceKind::UTavo ? 5 : 2;
}

// Without a clock, the shared system clock is used.
FindCommSearch::FindCommSearch(BytePort *port, FindCommLog *log, PaceClock *clock, QObject *parent)
    : QObject(parent), m_port(port), m_log(log), m_clock(clock ? clock : &SystemPaceClock::instance())
{
}

bool FindCommSearch::Wait(qint32 ms)
{
    if (m_closing)
        return false;
    if (ms <= 0)
        return true;
    QPointer<FindCommSearch> self(this);
    // The QPointer is captured because this object may be deleted during the wait; the predicate
    // ends the wait early once it is gone or closing.
    m_clock->waitUntil(m_clock->nowNs() + qint64(ms) * 1'000'000, [self] { return !self || self->m_closing; });
    // False tells the caller to stop: the object is closing or deleted.
    return self && !self->m_closing;
}

FindCommSearch::Step FindCommSearch::send(const QByteArray &bytes)
{
    if (m_closing)
        return Step::Closed;
    // A missing port counts as a failed send and is logged with an empty reason.
    if (m_port && m_port->Output(bytes))
        return Step::Next;
    const QString why = m_port ? m_port->ErrorDescription() : QString();
    m_log->append(QStringLiteral("Comm Error: ") + why + QStringLiteral("\r\n\r\n"), findlog::kLogError);
    return Step::Failed;
}

FindCommSearch::Step FindCommSearch::probe(int k, const FindCommRate &rate, const QString &match, qint64 section)
{
    using namespace findlog;
    // Ctrl+C clears whatever the device had half-received; its reply is not wanted.
    if (const Step s = send(QByteArrayLiteral("\n*\x03\n")); s != Step::Next)
        return s;
    if (!Wait(m_ctlCDelayMs))
        return Step::Closed;
    // The reply to Ctrl+C is read and discarded, so it is not taken as the probe's answer.
    if (m_port)
        m_port->Input();

    const QByteArray &probeBytes = m_probes.at(k);
    m_log->append(QStringLiteral("Sent: "), kLogPlain);
    m_log->append(FindCommDisplay(probeBytes) + QStringLiteral("\r\n"), kLogSent);
    // Party forms get an extra leading LF on the line, which the logged text does not show.
    const bool party = k == 1 || k == 3;
    if (const Step s = send(party ? '\n' + probeBytes : probeBytes); s != Step::Next)
        return s;
    if (!Wait(rate.replyWaitMs))
        return Step::Closed;

    m_log->append(QStringLiteral("Rcvd: "), kLogPlain);
    const QString reply = FindCommDisplay(m_port ? m_port->Input() : QByteArray());
    if (reply.isEmpty()) {
        m_log->append(QStringLiteral("No Response\r\n\r\n"), kLogError);
    } else {
        const bool matched = reply.contains(match);
        // A matching reply always records this rate; a non-matching one is recorded only while
        // nothing has been found yet. So a stray reply at 1200 can later give way to a match at
        // 9600.
        if (matched || m_found == 0) {
            m_found = rate.baud;
            m_answerPos = section;
        }
        m_log->append(reply + QStringLiteral("\r\n\r\n"), matched ? kLogMatched : kLogOther);
    }
    m_log->scrollToEnd();
    return Step::Next;
}

bool FindCommSearch::Find()
{
    using namespace findlog;
    // A second call while a search runs is refused.
    if (m_searching)
        return false;
    QPointer<FindCommSearch> self(this);
    m_searching = true;
    m_stop = false;
    m_found = 0;
    m_answerPos = -1;
    m_probes = FindCommProbes(m_device);
    m_log->clear();

    Step step = Step::Next;
    for (const FindCommRate &rate : kFindCommRates) {
        if (step != Step::Next || m_closing)
            break;
        const qint64 section = m_log->endPosition();
        m_log->append(QStringLiteral("BAUD RATE = "), kLogPlain);
        m_log->append(QString::number(rate.baud) + QStringLiteral("\r\n\r\n"), kLogHeading);
        // A refused rate is reported and skipped, and the search goes on with the next rate.
        if (!m_port || !m_port->SetSettings(QString::number(rate.baud) + QStringLiteral(",n,8,1"))) {
            const QString why = m_port ? m_port->ErrorDescription() : QString();
            Q_EMIT settingsRefused(kSettingsRefused, why);
            // A settingsRefused handler may have deleted this object; return without touching
            // members.
            if (!self)
                return false;
            continue;
        }
        const QString match = FindCommMatchText(m_device, rate.baud);
        // Ends at the first probe that does not return Next, or when m_stop is set; a non-Next
        // step also ends the rate loop.
        for (int k = 0; k < 4 && step == Step::Next && !m_stop; ++k) {
            step = probe(k, rate, match, section);
            if (!self)
                return false;
        }
    }
    m_searching = false;
    // The last rate probe() recorded; 0 means no reply came at any rate.
    return m_found != 0;
}

} // namespace qmx
