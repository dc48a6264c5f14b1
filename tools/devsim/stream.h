#pragma once

#include "device.h"

#include <QByteArray>

#include <random>

namespace devsim {

// Sends one stream as fast as the line takes it, for receive benchmarks. It
// stays silent until the client sends its first byte, so nothing is lost to
// a client that flushes the line when it opens; what the client sends later
// is ignored. After the stream it keeps serving, silently.
class StreamDevice : public Device {
public:
    enum class Kind { Text, Random, Data };

    // Text: N bytes of CR LF lines; Random: N bytes from a fixed seed.
    StreamDevice(Kind kind, qint64 size);
    // The given bytes, once.
    explicit StreamDevice(const QByteArray &data);

    QByteArray onBytes(const QByteArray &bytes, const LineSettings &line) override;
    QByteArray pull(qsizetype maxBytes) override;
    bool streamEnded() const override { return m_started && m_sent == m_size; }

    qint64 size() const { return m_size; }

private:
    void appendTextLine();

    Kind m_kind;
    qint64 m_size;
    qint64 m_sent = 0;
    bool m_started = false;
    QByteArray m_data;
    QByteArray m_carry; // generated text not handed out yet
    qint64 m_lineNo = 0;
    char m_number[8] = {'0', '0', '0', '0', '0', '0', '0', '0'};
    std::mt19937 m_rng{20240601u};
};

} // namespace devsim
