#pragma once

#include "device.h"

#include <QByteArray>
#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <map>
#include <memory>

class QCommandLineParser;

namespace devsim {

// A controller's boot loader in upgrade mode. It answers only at 19200,N,8,1
// (what the client set on the line); at any other setting it hears noise and
// stays silent. Lines end with CR (LF is ignored):
//   ETX (alone)  -> "$"
//   :WOMPsr      -> ACK
//   ::v          -> ":v " + flash version, 4 raw bytes (uTavo: single precision;
//                   KVI: major and minor as 16-bit words, lowest byte first) + ACK
//   ::c          -> uTavo: ":c " + core, 4 raw bytes of single precision + ACK
//                   KVI:   ":c " + boot version as 8 hex digits (major, minor) + ACK
//   ::p          -> ":p " + model text + ACK
//   ::s          -> ":s " + identity + ACK: uTavo and boot versions below 3.0 the
//                   serial number padded to 10 and the configuration; else the serial
//   ::e, ::r     -> ACK
//   a record     -> ACK, or NAK when its checksum is wrong or --nak/--nak-twice says so
//   anything else-> NAK
// Records are numbered from 1 as they come; a record sent again after a NAK
// keeps its number. Records it ACKs go into its image (type 02 sets the
// segment, address = segment × 16 + offset). It notes every line and, at the
// end, the image.
class BootLoaderDevice : public Device {
public:
    enum class Family { UTavo, Kvi };
    struct Options {
        Family family = Family::UTavo;
        QString boot = QStringLiteral("2.5");     // KVI boot loader version
        QString version;                          // flash version; default per family
        QString core = QStringLiteral("1.0");     // uTavo core
        QByteArray model = "KVI";
        QByteArray serial = "QMX0000001";
        QByteArray config = "A1";
        int nak = 0;          // refuse this record once
        int nakTwice = 0;     // refuse this record twice
        int silentAfter = 0;  // answer nothing after this many records
    };

    explicit BootLoaderDevice(Options options);
    QByteArray onBytes(const QByteArray &bytes, const LineSettings &line) override;
    QList<QByteArray> takeNotes() override { return std::exchange(m_notes, {}); }
    void finish() override;

    // The image as notes: "IMAGE <address, 6 hex digits> <up to 16 bytes in hex>",
    // one line per run of consecutive addresses, 16 bytes at most.
    QList<QByteArray> imageNotes() const;
    const std::map<quint32, quint8> &image() const { return m_image; }

private:
    QByteArray onLine(const QByteArray &line);
    QByteArray onRecord(const QByteArray &line);
    QByteArray field(char command) const;

    Options m_options;
    QByteArray m_line;
    QByteArray m_lastRecord;
    int m_records = 0;
    int m_refusals = 0; // of the current record
    bool m_lastRefused = false;
    bool m_silent = false;
    quint32 m_segmentBase = 0;
    std::map<quint32, quint8> m_image;
    QList<QByteArray> m_notes;
};

// The boot loaders' options, for the simulator's command line.
QList<QCommandLineOption> bootLoaderOptions();
// "utavo-boot" or "kvi-boot" configured from the parsed options; nullptr for
// other names, or with error set when an option is not understood.
std::unique_ptr<Device> createBootLoader(const QString &name, const QCommandLineParser &parser, QString *error);

} // namespace devsim
