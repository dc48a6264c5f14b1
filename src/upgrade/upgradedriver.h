#pragma once

#include "byteport.h"
#include "upgradeengine.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace qmx {

// Runs an upgrade engine on the event loop: what the port receives is fed to
// it, a port that goes away is reported, and one timer follows its next
// deadline. The port must raise CommEvent for received data (PDQComm: a
// receive threshold of 1).
class UpgradeDriver : public QObject {
    Q_OBJECT
public:
    UpgradeDriver(UpgradeEngine *engine, const UpgradeClock &clock, QObject *parent = nullptr);

Q_SIGNALS:
    // Each chunk the port delivered, before the engine sees it (for capture).
    void received(const QByteArray &chunk);

private:
    void onCommEvent();
    void arm();

    QPointer<UpgradeEngine> m_engine;
    QPointer<BytePort> m_port;
    const UpgradeClock &m_clock;
    QTimer m_timer;
};

} // namespace qmx
