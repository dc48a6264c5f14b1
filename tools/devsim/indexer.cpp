/*
 * Simulates three devices: an indexer whose text lines read or write a byte array, an HMI panel
 * that answers escape-framed block reads with a check byte, and a wrapper that delays another
 * device's output. The first two keep parsing state across onBytes calls, since a request may
 * arrive split over several chunks, and note each complete request for the log. DelayedDevice
 * stamps each non-empty answer with a release time and sends whatever is due on every input chunk
 * and on every tick.
 */
#include "indexer.h"

namespace devsim {

namespace {

// Characters past this limit are still echoed but not stored, so an overlong line is cut short
// rather than rejected.
constexpr qsizetype kMaxLine = 250;

// Words that do not parse as decimal integers are skipped, so "10 x 3" yields 10 and 3.
QList<int> numbers(const QByteArray &text)
{
    QList<int> out;
    for (const QByteArray &word : text.simplified().split(' ')) {
        bool ok = false;
        const int v = word.toInt(&ok);
        if (ok)
            out.append(v);
    }
    return out;
}

} // namespace

// Each byte is (i*7 + i/256) mod 256, so address 300 holds 53; the i/256 term keeps one 256-byte
// page from repeating the previous one.
IndexerDevice::IndexerDevice() : m_memory(memorySize, '\0')
{
    // A table, variables and a program that tell their places apart.
    for (int i = 0; i < memorySize; ++i)
        m_memory[i] = char((i * 7 + i / 256) & 0xFF);
}

QByteArray IndexerDevice::onBytes(const QByteArray &bytes, const LineSettings &)
{
    QByteArray out;
    for (const char c : bytes) {
        out += c;
        // The terminator is echoed and followed by LF before the answer, and never stored; CR and
        // LF each end a line, so a client sending CR LF also produces an empty line, which is
        // noted and answered with nothing.
        if (c == '\r' || c == '\n') {
            out += "\n" + answer(std::exchange(m_line, {}));
        } else if (m_line.size() < kMaxLine) {
            m_line += c;
        }
    }
    return out;
}

QByteArray IndexerDevice::answer(const QByteArray &line)
{
    m_notes.append("LINE " + line);
    const QByteArray text = line.trimmed();
    if (text.startsWith(']')) {
        const QList<int> v = numbers(text.mid(1));
        // Values are stored from address v[0] onward and stop at the end of memory: "]10 1 2" sets
        // bytes 10 and 11.
        for (qsizetype i = 1; i < v.size() && v.at(0) + i - 1 < memorySize; ++i)
            m_memory[v.at(0) + i - 1] = char(v.at(i) & 0xFF);
        return {};
    }
    if (!text.startsWith('['))
        return {};
    const QList<int> v = numbers(text.mid(1));
    if (v.isEmpty() || v.at(0) < 0 || v.at(0) >= memorySize)
        return {};
    // The count names the bytes after the first, so "[5 2" answers three values, bytes 5 to 7;
    // addresses past memorySize are left out.
    const int count = v.size() > 1 ? v.at(1) + 1 : 1;
    QByteArrayList values;
    for (int i = v.at(0); i < v.at(0) + count && i < memorySize; ++i)
        values << QByteArray::number(static_cast<unsigned char>(m_memory.at(i)));
    return values.join(' ') + "\r\n";
}

HmiDevice::HmiDevice(int badBlock) : m_badBlock(badBlock) {}

QByteArray HmiDevice::blockData(int block)
{
    QByteArray data(32, '\0');
    for (int i = 0; i < 32; ++i)
        data[i] = char((block * 11 + i * 5) & 0xFF);
    return data;
}

QByteArray HmiDevice::onBytes(const QByteArray &bytes, const LineSettings &)
{
    QByteArray out;
    for (const char c : bytes) {
        // ESC starts a new request at any point, dropping a partial one; bytes outside a request
        // are ignored.
        if (c == '\x1b') {
            m_inRequest = true;
            m_request.clear();
            continue;
        }
        if (!m_inRequest)
            continue;
        if (c != 'J') {
            // Only the first 8 address characters are kept; later ones are dropped until J
            // arrives.
            if (m_request.size() < 8)
                m_request += c;
            continue;
        }
        m_inRequest = false;
        m_notes.append("LINE <1B>" + m_request + 'J');
        bool ok = false;
        const int address = m_request.toInt(&ok);
        // Only addresses on a 32-byte boundary inside the 192 blocks get a reply; address 64 reads
        // block 3, while 70 is noted and then ignored.
        if (!ok || address < 0 || address % 32 != 0 || address / 32 >= blocks)
            continue;
        const int block = address / 32 + 1;
        const QByteArray data = blockData(block);
        unsigned sum = 0;
        for (const char d : data)
            sum += static_cast<unsigned char>(d);
        // Example: data summing to 300 gives 300 % 256 = 44 and a check of 212, so all 33 bytes
        // sum to 512; the outer % 256 turns a check of 256 into 0.
        char check = char((256 - sum % 256) % 256);
        if (block == m_badBlock) {
            m_badBlock = 0; // broken once, right when asked again
            ++check;
        }
        out += data + check;
    }
    return out;
}

DelayedDevice::DelayedDevice(std::unique_ptr<Device> device, int delayMs)
    : m_device(std::move(device)), m_delayMs(delayMs)
{
    m_clock.start();
}

QByteArray DelayedDevice::onBytes(const QByteArray &bytes, const LineSettings &line)
{
    const QByteArray out = m_device->onBytes(bytes, line);
    // Empty answers are not queued, and release times never decrease, so due() can stop at the
    // first entry not yet due.
    if (!out.isEmpty())
        m_held.append({m_clock.elapsed() + m_delayMs, out});
    return due();
}

int DelayedDevice::tickIntervalMs() const
{
    // A 1 ms tick lets held answers go out close to their release time even while the client is
    // silent; the wrapped device's onTick is called at this rate too.
    return 1;
}

QByteArray DelayedDevice::onTick(const LineSettings &line)
{
    return m_device->onTick(line) + due();
}

QByteArray DelayedDevice::due()
{
    QByteArray out;
    const qint64 now = m_clock.elapsed();
    while (!m_held.isEmpty() && m_held.first().first <= now)
        out += m_held.takeFirst().second;
    return out;
}

} // namespace devsim
