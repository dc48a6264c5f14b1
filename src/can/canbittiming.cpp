/*
 * Computes CAN bit timing for a 20 MHz controller. It lists the register settings that reach a bit
 * rate, and it keeps the calculator's field texts, register values and derived times in step. Each
 * entry point (load, enter, choose) sets m_busy, decodes or encodes BTR0/BTR1 from their fields,
 * and rewrites the affected texts through write, which passes each change to onTextChanged. It
 * then calls solve, which fills in what follows from the known fields: rate and time when BRP,
 * TSEG1 and TSEG2 are all known, the single empty one of them otherwise, then SJW or its time once
 * a time quantum exists. While busy, enter and choose return at once, so callbacks cannot re-enter
 * them.
 */
#include "canbittiming.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace qmx {

namespace {

constexpr qint32 kClockHz = 20000000;
constexpr int kBrpMax = 63, kSjwMax = 3;
constexpr int kTseg1Min = 2, kTseg1Max = 15, kTseg2Min = 1, kTseg2Max = 7;
// Relative rate error accepted in the choices list: for 500 kbit/s, anything from 497500 to 502500
// bit/s.
constexpr double kChoiceTolerance = 0.005;

// Oscillator periods per bit for the register fields.
int periodsPerBit(int brp, int tseg1, int tseg2)
{
    // Each time quantum is 2 x (BRP + 1) oscillator periods, and a bit is TSEG1 + TSEG2 + 3
    // quanta. For BRP 0, TSEG1 15, TSEG2 2: 2 x 1 x 20 = 40 periods, and 20 MHz / 40 = 500000
    // bit/s.
    return 2 * (brp + 1) * (tseg1 + tseg2 + 3);
}

std::optional<double> numberOf(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Infinite or NaN results are refused like unreadable text.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<int> hexOf(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return v;
}

// A whole number, halves to even; float noise from the divisions is dropped
// first so that an exact half stays a half.
double roundHalfEven(double v)
{
    // The value is rounded to nine decimals first, then nearbyint rounds in the default mode, so
    // 2.5000000001 becomes 2.5 and then 2, and 3.5 becomes 4.
    return std::nearbyint(std::round(v * 1e9) / 1e9);
}

bool within(double v, int lo, int hi)
{
    return v >= lo && v <= hi;
}

QString hex2(int v)
{
    // Upper-case and padded to two digits, so 10 gives "0A"; values over 255 give more digits.
    return QString::number(v, 16).toUpper().rightJustified(2, u'0');
}

} // namespace

double canRecommendedSamplePoint(qint32 bitRate)
{
    if (bitRate <= 500000)
        return 0.875;
    if (bitRate <= 800000)
        return 0.8;
    return 0.75;
}

QList<CanTimingChoice> canTimingChoices(qint32 bitRate)
{
    QList<CanTimingChoice> rows;
    // A rate of zero or less has no choices and would divide by zero in the error below.
    if (bitRate <= 0)
        return rows;
    // All 64 x 14 x 7 = 6272 register combinations are tried.
    for (int brp = 0; brp <= kBrpMax; ++brp) {
        for (int tseg1 = kTseg1Min; tseg1 <= kTseg1Max; ++tseg1) {
            for (int tseg2 = kTseg2Min; tseg2 <= kTseg2Max; ++tseg2) {
                const int periods = periodsPerBit(brp, tseg1, tseg2);
                const double error = (double(kClockHz) / periods - bitRate) / bitRate;
                // The 1e-12 margin keeps an error of exactly 0.5 % in, despite float noise.
                if (std::abs(error) > kChoiceTolerance + 1e-12)
                    continue;
                // The stored rate is the truncated integer quotient. The sample point is (TSEG1 +
                // 2) / (TSEG1 + TSEG2 + 3), so TSEG1 15 with TSEG2 2 gives 17 / 20 = 0.85. Errors
                // within 1e-12 are stored as exactly zero.
                rows.append({brp, tseg1, tseg2, kClockHz / periods, double(tseg1 + 2) / (tseg1 + tseg2 + 3),
                             std::abs(error) < 1e-12 ? 0.0 : error});
            }
        }
    }
    const double recommended = canRecommendedSamplePoint(bitRate);
    // Compared in tenths of a per mille, so that equal distances compare equal.
    const auto distance = [recommended](const CanTimingChoice &c) {
        // A distance of 0.025 becomes 250. For 500 kbit/s only 40 periods per bit fall within the
        // tolerance, and BRP 0, TSEG1 15, TSEG2 2 (0.85) comes first.
        return std::lround(std::abs(c.samplePoint - recommended) * 1e4);
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const CanTimingChoice &a, const CanTimingChoice &b) {
        const long da = distance(a), db = distance(b);
        if (da != db)
            return da < db;
        // Errors are compared in units of 1e-7. On a full tie the smaller BRP comes first, which
        // means more quanta for the same periods. stable_sort keeps loop order among rows that are
        // still equal.
        const long ea = std::lround(std::abs(a.error) * 1e7), eb = std::lround(std::abs(b.error) * 1e7);
        if (ea != eb)
            return ea < eb;
        return a.brp < b.brp;
    });
    return rows;
}

const QList<int> &canStandardRatesKbps()
{
    static const QList<int> rates{10, 20, 50, 100, 125, 250, 500, 800, 1000};
    return rates;
}

QString canFormatNumber(double value)
{
    QString s = QString::number(value, 'f', 4);
    // Trailing zeros go, but one digit stays after the point: 500 becomes "500.0000" and then
    // "500.0", while 0.125 gives "0.125".
    while (s.endsWith(u'0') && s.at(s.size() - 2) != u'.')
        s.chop(1);
    // A negative value that rounds to zero, such as -0.00001 giving "-0.0", loses its sign.
    if (s.startsWith(u'-') && QStringView(s).mid(1).toString().remove(u'0').remove(u'.').isEmpty())
        s.remove(0, 1);
    return s;
}

void CanBitTiming::write(Field f, const QString &text)
{
    m_text[size_t(f)] = text;
    if (onTextChanged)
        onTextChanged(f);
}

void CanBitTiming::writeBtr0()
{
    // SJW goes in bits 6-7 and BRP in bits 0-5: SJW 1 with BRP 3 gives 67, shown as "43".
    m_btr0 = m_sjw * 64 + m_brp;
    write(Field::Btr0, hex2(m_btr0));
}

void CanBitTiming::writeBtr1()
{
    // TSEG1 goes in bits 0-3 and TSEG2 in bits 4-6: TSEG1 15 with TSEG2 2 gives 47, shown as "2F".
    m_btr1 = m_tseg2 * 16 + m_tseg1;
    write(Field::Btr1, hex2(m_btr1));
}

void CanBitTiming::showRateAndTime()
{
    write(Field::BaudRate, canFormatNumber(m_bitRate / 1000.0));
    write(Field::BitTime, canFormatNumber(m_bitTime * 1e6));
}

void CanBitTiming::load(int btr0, int btr1)
{
    // Busy while writing, so enter and choose return at once if called from onTextChanged; load
    // does not check the flag itself.
    m_busy = true;
    m_btr0 = btr0;
    m_btr1 = btr1;
    // The masks decode the fields, so BTR0 0x43 gives BRP 3 and SJW 1; bit 7 of BTR1 is dropped.
    m_brp = btr0 & 63;
    m_sjw = (btr0 & 192) / 64;
    m_tseg1 = btr1 & 15;
    m_tseg2 = (btr1 & 112) / 16;
    write(Field::Btr0, hex2(btr0));
    write(Field::Btr1, hex2(btr1));
    write(Field::Brp, QString::number(m_brp));
    write(Field::Sjw, QString::number(m_sjw));
    write(Field::Tseg1, QString::number(m_tseg1));
    write(Field::Tseg2, QString::number(m_tseg2));
    solve();
    // The loaded rate becomes the one choices() builds its rows for.
    m_requestedRate = m_bitRate;
    m_busy = false;
}

bool CanBitTiming::enter(Field f)
{
    if (m_busy)
        return false;
    const QString &text = m_text[size_t(f)];
    m_busy = true; // the entry itself writes fields too
    bool accepted = false;
    switch (f) {
    case Field::Btr0:
    case Field::Btr1: {
        const auto v = hexOf(text);
        // Hex text outside 0-255 is refused. An accepted value is written back normalised, so "a"
        // becomes "0A".
        if (!v || !within(*v, 0, 255))
            break;
        accepted = true;
        if (f == Field::Btr0) {
            m_btr0 = *v;
            m_brp = *v & 63;
            m_sjw = (*v & 192) / 64;
            write(Field::Brp, QString::number(m_brp));
            write(Field::Sjw, QString::number(m_sjw));
        } else {
            m_btr1 = *v;
            m_tseg1 = *v & 15;
            m_tseg2 = (*v & 112) / 16;
            write(Field::Tseg1, QString::number(m_tseg1));
            write(Field::Tseg2, QString::number(m_tseg2));
        }
        write(f, hex2(*v));
        break;
    }
    case Field::Brp: {
        const auto v = numberOf(text);
        // A fraction is cut off before the range check: "3.7" gives BRP 3, and "63.9" is accepted
        // as 63.
        if (!v || !within(std::trunc(*v), 0, kBrpMax))
            break;
        accepted = true;
        m_brp = int(std::trunc(*v));
        writeBtr0();
        break;
    }
    case Field::Sjw:
    case Field::Tseg1:
    case Field::Tseg2: {
        const auto v = numberOf(text);
        const int lo = f == Field::Sjw ? 0 : f == Field::Tseg1 ? kTseg1Min : kTseg2Min;
        const int hi = f == Field::Sjw ? kSjwMax : f == Field::Tseg1 ? kTseg1Max : kTseg2Max;
        // Unlike BRP, the raw number is range-checked and then rounded, so TSEG1 "14.6" is
        // accepted as 15 but "15.4" is refused.
        if (!v || !within(*v, lo, hi))
            break;
        accepted = true;
        const int value = int(std::nearbyint(*v));
        if (f == Field::Sjw) {
            m_sjw = value;
            writeBtr0();
        } else {
            (f == Field::Tseg1 ? m_tseg1 : m_tseg2) = value;
            writeBtr1();
        }
        break;
    }
    case Field::BaudRate: {
        const auto v = numberOf(text);
        // The rate is typed in kbit/s, so "125" gives 125000 bit/s. The 2e9 limit keeps it inside
        // qint32.
        const double rate = v ? std::nearbyint(*v * 1000) : 0;
        // A rate of zero has no bit time.
        if (!v || rate < 1 || rate > 2e9)
            break;
        accepted = true;
        m_bitRate = qint32(rate);
        m_bitTime = 1.0 / m_bitRate;
        m_requestedRate = m_bitRate;
        showRateAndTime();
        break;
    }
    case Field::BitTime: {
        const auto v = numberOf(text);
        if (!v || *v <= 0)
            break;
        accepted = true;
        // Microseconds become seconds. solve uses this time only when exactly one of BRP, TSEG1
        // and TSEG2 is empty; when none is empty, solve recomputes it.
        m_bitTime = *v / 1e6;
        break;
    }
    case Field::SjwTime: {
        const auto v = numberOf(text);
        if (!v || !within(*v, 2, 8))
            break;
        accepted = true;
        // Whole microseconds only. solve turns this time into SJW only while the SJW field is
        // empty; otherwise it recomputes the time from SJW.
        m_sjwTime = std::trunc(*v) / 1e6;
        writeBtr0();
        break;
    }
    }
    if (accepted)
        solve();
    m_busy = false;
    return accepted;
}

void CanBitTiming::choose(const CanTimingChoice &choice)
{
    if (m_busy)
        return;
    m_busy = true;
    // SJW is kept and BTR0 is re-encoded with it. The requested rate stays, so the choices list
    // does not change.
    m_brp = choice.brp;
    m_tseg1 = choice.tseg1;
    m_tseg2 = choice.tseg2;
    write(Field::Brp, QString::number(m_brp));
    write(Field::Tseg1, QString::number(m_tseg1));
    write(Field::Tseg2, QString::number(m_tseg2));
    writeBtr0();
    writeBtr1();
    solve();
    m_busy = false;
}

void CanBitTiming::solveOneEmpty()
{
    // Called only when exactly one of BRP, TSEG1 and TSEG2 is empty. The bit time is converted to
    // oscillator periods, so 2 µs gives 40.
    const double periods = m_bitTime / kOscillatorPeriod;
    if (isEmpty(Field::Brp)) {
        // 40 periods with TSEG1 15 and TSEG2 2 give 40 / 40 - 1 = BRP 0.
        const double brp = roundHalfEven(periods / (2.0 * (m_tseg1 + m_tseg2 + 3)) - 1);
        // No register value gives that bit time: the field stays unknown.
        if (!within(brp, 0, kBrpMax))
            return;
        m_brp = int(brp);
        m_timeQuantum = 2 * (m_brp + 1) * kOscillatorPeriod;
        write(Field::Brp, QString::number(m_brp));
        writeBtr0();
        return;
    }
    const double quanta = periods / (2.0 * (m_brp + 1));
    const bool first = isEmpty(Field::Tseg1);
    // Quanta per bit, minus the known segment, minus 3. At BRP 0, 40 periods make 20 quanta, so
    // with TSEG2 2 an empty TSEG1 becomes 15; when TSEG1 is known, TSEG2 is solved instead.
    const double tseg = roundHalfEven(quanta - (first ? m_tseg2 : m_tseg1) - 3);
    if (!within(tseg, first ? kTseg1Min : kTseg2Min, first ? kTseg1Max : kTseg2Max))
        return;
    (first ? m_tseg1 : m_tseg2) = int(tseg);
    write(first ? Field::Tseg1 : Field::Tseg2, QString::number(int(tseg)));
    writeBtr1();
}

void CanBitTiming::solve()
{
    // The BRP text is read again so that the time quantum follows it: BRP 0 gives 2 x 1 x 50 ns =
    // 100 ns.
    if (!isEmpty(Field::Brp)) {
        const auto v = numberOf(m_text[size_t(Field::Brp)]);
        if (v && within(std::trunc(*v), 0, kBrpMax)) {
            m_brp = int(std::trunc(*v));
            m_timeQuantum = 2 * (m_brp + 1) * kOscillatorPeriod;
        }
    }
    const int empty = int(isEmpty(Field::Brp)) + int(isEmpty(Field::Tseg1)) + int(isEmpty(Field::Tseg2));
    // With two or three of them empty, the rate and time are left as they are.
    if (empty == 1) {
        solveOneEmpty();
    } else if (empty == 0) {
        const int periods = periodsPerBit(m_brp, m_tseg1, m_tseg2);
        m_bitTime = periods * kOscillatorPeriod;
        m_bitRate = kClockHz / periods;
        showRateAndTime();
    }
    // With no quantum yet (BRP never known), the SJW time cannot be derived, and the division
    // below would be by zero.
    if (m_timeQuantum <= 0)
        return;
    if (!isEmpty(Field::Sjw)) {
        // A known SJW takes precedence over a typed SJW time: SJW 1 at 100 ns gives 0.2 µs.
        m_sjwTime = (m_sjw + 1) * m_timeQuantum;
        write(Field::SjwTime, canFormatNumber(m_sjwTime * 1e6));
    } else if (!isEmpty(Field::SjwTime)) {
        // 0.3 µs at 100 ns gives 3 - 1 = SJW 2; a result outside 0-3 leaves SJW unknown.
        const double sjw = roundHalfEven(m_sjwTime / m_timeQuantum - 1);
        if (!within(sjw, 0, kSjwMax))
            return;
        m_sjw = int(sjw);
        write(Field::Sjw, canFormatNumber(sjw));
        writeBtr0();
    }
}

} // namespace qmx
