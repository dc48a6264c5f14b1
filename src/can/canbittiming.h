#pragma once

#include <QList>
#include <QString>

#include <array>
#include <functional>

namespace qmx {

// One way of reaching a bit rate with the 20 MHz controller.
struct CanTimingChoice {
    int brp = 0;
    int tseg1 = 0;
    int tseg2 = 0;
    qint32 bitRate = 0;        // what the registers really give, bits per second
    double samplePoint = 0;    // fraction of the bit, 0.875 for 87.5 %
    double error = 0;          // (bitRate - requested) / requested
    int btr0(int sjw) const { return sjw * 64 + brp; }
    int btr1() const { return tseg2 * 16 + tseg1; }
};

// Every BRP / TSEG1 / TSEG2 within their ranges giving the rate exactly or
// within 0.5 %, the ones nearest the recommended sample point first, then
// the smallest error, then the most time quanta per bit.
QList<CanTimingChoice> canTimingChoices(qint32 bitRate);
// 87.5 % up to 500 kbit/s, 80 % up to 800 kbit/s, 75 % above.
double canRecommendedSamplePoint(qint32 bitRate);
// The drop-down of standard rates, kbit/s.
const QList<int> &canStandardRatesKbps();

// "###0.0###": at least one digit before and one after the point, at most four after.
QString canFormatNumber(double value);

// The bit-timing calculator page: the two registers BTR0 / BTR1, their
// fields, the bit time and the bit rate. It holds the text of every field as
// the operator sees it; an empty field is unknown, and after each accepted
// entry the solver fills in what can be derived.
class CanBitTiming {
public:
    enum class Field { BaudRate, BitTime, Sjw, Brp, Tseg1, Tseg2, SjwTime, Btr0, Btr1 };
    static constexpr int kFieldCount = 9;
    static constexpr double kOscillatorPeriod = 50e-9; // 20 MHz

    CanBitTiming() = default;

    // The registers as stored in a settings block; every field is filled in.
    void load(int btr0, int btr1);

    QString text(Field f) const { return m_text[size_t(f)]; }
    // The operator edits a field; nothing is computed until Enter.
    void setText(Field f, const QString &text) { m_text[size_t(f)] = text; }
    // Empty fields are unknown; the view shows them grey.
    bool isEmpty(Field f) const { return m_text[size_t(f)].trimmed().isEmpty(); }

    // Enter in a field. False when the entry was refused (busy, not a
    // number, out of range): the field then keeps its text.
    bool enter(Field f);
    bool busy() const { return m_busy; }

    // Fills BRP, TSEG1 and TSEG2 from a row of the choices list (SJW stays).
    void choose(const CanTimingChoice &choice);
    // Rows for the bit rate last typed (or chosen from the standard list).
    QList<CanTimingChoice> choices() const { return canTimingChoices(m_requestedRate); }
    qint32 requestedBitRate() const { return m_requestedRate; }

    int btr0() const { return m_btr0; }
    int btr1() const { return m_btr1; }
    int brp() const { return m_brp; }
    int sjw() const { return m_sjw; }
    int tseg1() const { return m_tseg1; }
    int tseg2() const { return m_tseg2; }
    double timeQuantum() const { return m_timeQuantum; } // seconds
    double bitTime() const { return m_bitTime; }          // seconds
    qint32 bitRate() const { return m_bitRate; }          // bits per second
    double sjwTime() const { return m_sjwTime; }          // seconds

    // Called for every field the calculator rewrites, while busy() is true.
    std::function<void(Field)> onTextChanged;

private:
    void write(Field f, const QString &text);
    void writeBtr0();
    void writeBtr1();
    void showRateAndTime();
    void solve();
    void solveOneEmpty();

    std::array<QString, kFieldCount> m_text;
    int m_btr0 = 0, m_btr1 = 0;
    int m_brp = 0, m_sjw = 0, m_tseg1 = 0, m_tseg2 = 0;
    double m_timeQuantum = 0, m_bitTime = 0, m_sjwTime = 0;
    qint32 m_bitRate = 0;
    qint32 m_requestedRate = 0;
    bool m_busy = false;
};

} // namespace qmx
