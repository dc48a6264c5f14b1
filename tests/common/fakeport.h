#pragma once

#include "byteport.h"

#include <QList>

#include <functional>

namespace qmx::test {

// A byte port without a device: records what is sent, lets the test deliver
// received bytes and events, and can fail to open or vanish.
class FakePort : public BytePort {
    Q_OBJECT
public:
    explicit FakePort(QObject *parent = nullptr);

    bool PortOpen() const override { return m_open; }
    bool SetPortOpen(bool open) override;
    QByteArray Input() override;
    int InputCount() const override { return int(m_rx.size()); }
    bool Output(const QByteArray &data) override;
    short LastEvent() const override { return m_lastEvent; }
    QString ErrorDescription() const override { return m_error; }
    QString Settings() const override { return m_settings; }
    // Checked like the real port's settings.
    bool SetSettings(const QString &settings) override;

    // --- test side ---
    // Everything sent, joined, and each Output() call on its own.
    QByteArray written() const { return m_written.join(); }
    QList<QByteArray> writes() const { return m_written; }
    void clearWritten() { m_written.clear(); }
    // Every settings string accepted, in order.
    QStringList settingsHistory() const { return m_settingsHistory; }

    // Queues received bytes and raises CommEvent with comEvReceive at once
    // (raiseEvent false: queue only, as a polling caller would find them).
    void receive(const QByteArray &bytes, bool raiseEvent = true);
    // Raises CommEvent with any code (line errors).
    void raise(short code);
    // Answers each Output() with bytes delivered from the event loop, as a
    // device would (an echo: [](const QByteArray &b) { return b; }).
    void setResponder(std::function<QByteArray(const QByteArray &)> responder) { m_responder = std::move(responder); }
    // The next SetPortOpen(true) fails with this description.
    void failNextOpen(const QString &description) { m_openFailure = description; }
    // The device goes away: comEventPortLost, then the port reads as closed.
    void vanish();

private:
    bool m_open = false;
    QByteArray m_rx;
    QList<QByteArray> m_written;
    QStringList m_settingsHistory;
    QString m_settings = QStringLiteral("9600,N,8,1");
    QString m_error;
    QString m_openFailure;
    short m_lastEvent = 0;
    std::function<QByteArray(const QByteArray &)> m_responder;
};

} // namespace qmx::test
