/*
 * Tests the CAN bit-timing page. Loading a BTR0/BTR1 pair fills nine text fields, enter() checks a
 * typed field and then rewrites the registers and derived fields, and a single empty field is
 * solved from a typed rate or bit time. Each case starts from loaded() and reads the page back
 * through texts() in Field order. The expected values follow a rate of 20,000,000 / (2 × (BRP + 1)
 * × (TSEG1 + TSEG2 + 3)) bit/s and a quantum of 100 ns × (BRP + 1). The free functions are tested
 * too: number formatting, and the timing choices for a requested rate with their tolerance and
 * order.
 */
#include "canbittiming.h"

#include <QtTest>

using qmx::CanBitTiming;
using Field = qmx::CanBitTiming::Field;

namespace {

// The page after loading the registers 0x43 / 0x2F (125 kbit/s).
CanBitTiming loaded(int btr0 = 0x43, int btr1 = 0x2F)
{
    // A fresh page then load(), so every field is known and busy() is false, which is the state
    // entryRules and the solver tests expect before they edit.
    CanBitTiming calc;
    calc.load(btr0, btr1);
    return calc;
}

QStringList texts(const CanBitTiming &c)
{
    // Index f is the Field value, so the list lines up with the nine-entry expectations built in
    // the data functions.
    QStringList out;
    for (int f = 0; f < CanBitTiming::kFieldCount; ++f)
        out << c.text(Field(f));
    return out;
}

} // namespace

class TestCanBitTiming : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadsRegisters_data();
    void loadsRegisters();
    void entryRules_data();
    void entryRules();
    void solverFillsTheOneEmptyField_data();
    void solverFillsTheOneEmptyField();
    void solverLeavesTwoEmptyFieldsAlone();
    void noEmptyFieldRecomputesFromTheFields();
    void sjwFromSjwTime();
    void busyRefusesEnter();
    void formatsNumbers_data();
    void formatsNumbers();
    void choicesForARate();
    void choicesOrderAndTolerance_data();
    void choicesOrderAndTolerance();
    void choosingARowFillsTheFields();
};

// Field texts in the order BaudRate, BitTime, Sjw, Brp, Tseg1, Tseg2, SjwTime, Btr0, Btr1.
void TestCanBitTiming::loadsRegisters_data()
{
    // The expected texts are checked against the registers read back and the time quantum, which
    // gives three views of the same load.
    QTest::addColumn<int>("btr0");
    QTest::addColumn<int>("btr1");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<double>("quantumNs");

    // BTR0 0x43 gives SJW 1 and BRP 3, and BTR1 0x2F gives TSEG2 2 and TSEG1 15. That is 2 × 4 ×
    // 20 = 160 periods, and 20,000,000 / 160 = 125,000 bit/s, shown as "125.0". The 20 quanta of
    // 0.4 µs give 8.0 µs, and the SJW time of (1 + 1) × 0.4 is 0.8.
    QTest::newRow("43/2F 125k") << 0x43 << 0x2F << QStringList{"125.0", "8.0", "1", "3", "15", "2", "0.8", "43", "2F"}
                                << 400.0;
    // 83 and 52 are 0x53 and 0x34, so BRP 19 and TSEG1 4 / TSEG2 3. That is 2 × 20 × 10 = 400
    // periods, so 50,000 bit/s with a 2 µs quantum.
    QTest::newRow("stored defaults 50k") << 83 << 52
                                         << QStringList{"50.0", "20.0", "1", "19", "4", "3", "4.0", "53", "34"} << 2000.0;
    QTest::newRow("500k") << 0x00 << 0x2F << QStringList{"500.0", "2.0", "0", "0", "15", "2", "0.1", "00", "2F"} << 100.0;
    // The rate is the whole part: 166666.67 bit/s shows 166.666, not 166.667.
    QTest::newRow("whole part of the rate") << 0x02 << 0x2F
                                            << QStringList{"166.666", "6.0", "0", "2", "15", "2", "0.3", "02", "2F"}
                                            << 300.0;
    // The only difference from the first row is bit 7 of BTR1. Every field except the BTR1 text
    // comes out the same.
    QTest::newRow("bit 7 of BTR1 ignored") << 0x43 << 0xAF
                                           << QStringList{"125.0", "8.0", "1", "3", "15", "2", "0.8", "43", "AF"} << 400.0;
    // BRP 63, TSEG1 15, TSEG2 7, SJW 3: 2 × 64 × 25 = 3200 periods, so 6250 bit/s. The bit is 25
    // quanta of 6.4 µs = 160 µs, and the SJW time is 4 × 6.4 = 25.6.
    QTest::newRow("largest") << 0xFF << 0x7F << QStringList{"6.25", "160.0", "3", "63", "15", "7", "25.6", "FF", "7F"}
                             << 6400.0;
    // The smallest segments allowed: 2 × 1 × 6 = 12 periods, so 1,666,666 bit/s, shown truncated
    // as "1666.666" with a 0.6 µs bit.
    QTest::newRow("shortest bit") << 0x00 << 0x12
                                  << QStringList{"1666.666", "0.6", "0", "0", "2", "1", "0.1", "00", "12"} << 100.0;
}

void TestCanBitTiming::loadsRegisters()
{
    QFETCH(int, btr0);
    QFETCH(int, btr1);
    QFETCH(QStringList, expected);
    QFETCH(double, quantumNs);
    const CanBitTiming calc = loaded(btr0, btr1);
    QCOMPARE(texts(calc), expected);
    QCOMPARE(calc.btr0(), btr0);
    QCOMPARE(calc.btr1(), btr1);
    // timeQuantum() is compared in tenths of a nanosecond after rounding both sides, so
    // floating-point noise cannot fail the check. For example, 400e-9 s × 1e10 = 4000 = 400.0 ×
    // 10.
    QCOMPARE(qRound(calc.timeQuantum() * 1e10), qRound(quantumNs * 10));
    for (int f = 0; f < CanBitTiming::kFieldCount; ++f)
        QVERIFY(!calc.isEmpty(Field(f)));
    QVERIFY(!calc.busy());
}

void TestCanBitTiming::entryRules_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("expected");

    const QStringList start{"125.0", "8.0", "1", "3", "15", "2", "0.8", "43", "2F"};
    // Builds the expected page from the 0x43/0x2F texts, overriding only the fields that an entry
    // should change.
    const auto with = [&start](std::initializer_list<std::pair<Field, QString>> changes) {
        QStringList t = start;
        for (const auto &[f, text] : changes)
            t[int(f)] = text;
        return t;
    };
    // Out of range or not a number: ignored, the field keeps what was typed.
    QTest::newRow("BRP 64") << int(Field::Brp) << "64" << false << with({{Field::Brp, "64"}});
    // These rows mark the accepted ranges: BRP 0–63, SJW 0–3, TSEG1 2–15, TSEG2 1–7, BTR0 at most
    // two hex digits, and a rate above zero.
    QTest::newRow("SJW 4") << int(Field::Sjw) << "4" << false << with({{Field::Sjw, "4"}});
    QTest::newRow("TSEG1 16") << int(Field::Tseg1) << "16" << false << with({{Field::Tseg1, "16"}});
    QTest::newRow("TSEG1 1") << int(Field::Tseg1) << "1" << false << with({{Field::Tseg1, "1"}});
    QTest::newRow("TSEG2 0") << int(Field::Tseg2) << "0" << false << with({{Field::Tseg2, "0"}});
    QTest::newRow("TSEG2 8") << int(Field::Tseg2) << "8" << false << with({{Field::Tseg2, "8"}});
    QTest::newRow("BTR0 1FF") << int(Field::Btr0) << "1FF" << false << with({{Field::Btr0, "1FF"}});
    QTest::newRow("BTR0 not hex") << int(Field::Btr0) << "4G" << false << with({{Field::Btr0, "4G"}});
    QTest::newRow("BRP not a number") << int(Field::Brp) << "x" << false << with({{Field::Brp, "x"}});
    QTest::newRow("rate 0") << int(Field::BaudRate) << "0" << false << with({{Field::BaudRate, "0"}});
    QTest::newRow("empty rate") << int(Field::BaudRate) << "" << false << with({{Field::BaudRate, ""}});
    QTest::newRow("SJW time 1.5") << int(Field::SjwTime) << "1.5" << false << with({{Field::SjwTime, "1.5"}});
    QTest::newRow("SJW time 9") << int(Field::SjwTime) << "9" << false << with({{Field::SjwTime, "9"}});
    // Accepted entries rewrite the registers and the derived fields.
    QTest::newRow("BTR0 c5") << int(Field::Btr0) << "c5" << true
                             << with({{Field::Btr0, "C5"}, {Field::Brp, "5"}, {Field::Sjw, "3"},
                                      {Field::BaudRate, "83.333"}, {Field::BitTime, "12.0"}, {Field::SjwTime, "2.4"}});
    // Lowercase hex is accepted and shown uppercase. TSEG1 12 and TSEG2 1 give 2 × 4 × 16 = 128
    // periods, so 156,250 bit/s.
    QTest::newRow("BTR1 1c") << int(Field::Btr1) << "1c" << true
                             << with({{Field::Btr1, "1C"}, {Field::Tseg1, "12"}, {Field::Tseg2, "1"},
                                      {Field::BaudRate, "156.25"}, {Field::BitTime, "6.4"}});
    // The text keeps "7.9" while BRP 7 goes into BTR0 0x47. That gives 2 × 8 × 20 = 320 periods,
    // so 62,500 bit/s.
    QTest::newRow("BRP whole part") << int(Field::Brp) << "7.9" << true
                                    << with({{Field::Brp, "7.9"}, {Field::Btr0, "47"}, {Field::BaudRate, "62.5"},
                                             {Field::BitTime, "16.0"}, {Field::SjwTime, "1.6"}});
    QTest::newRow("SJW 0") << int(Field::Sjw) << "0" << true
                           << with({{Field::Sjw, "0"}, {Field::Btr0, "03"}, {Field::SjwTime, "0.4"}});
    QTest::newRow("TSEG2 7") << int(Field::Tseg2) << "7" << true
                             << with({{Field::Tseg2, "7"}, {Field::Btr1, "7F"}, {Field::BaudRate, "100.0"},
                                      {Field::BitTime, "10.0"}});
    // TSEG1 2 gives 2 × 4 × 7 = 56 periods, so 357,142.86 bit/s, whose whole part shows as
    // "357.142".
    QTest::newRow("TSEG1 2") << int(Field::Tseg1) << "2" << true
                             << with({{Field::Tseg1, "2"}, {Field::Btr1, "22"}, {Field::BaudRate, "357.142"},
                                      {Field::BitTime, "2.8"}});
}

void TestCanBitTiming::entryRules()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QStringList, expected);
    CanBitTiming calc = loaded();
    calc.setText(Field(field), text);
    // setText() only stores the text, and enter() decides whether it counts. A rejected entry must
    // leave both registers as loaded.
    QCOMPARE(calc.enter(Field(field)), accepted);
    QCOMPARE(texts(calc), expected);
    if (!accepted) {
        QCOMPARE(calc.btr0(), 0x43);
        QCOMPARE(calc.btr1(), 0x2F);
    }
}

void TestCanBitTiming::solverFillsTheOneEmptyField_data()
{
    QTest::addColumn<int>("emptied");
    QTest::addColumn<int>("entered");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("solved");
    QTest::addColumn<QString>("btr0");
    QTest::addColumn<QString>("btr1");

    // The emptied field is cleared first, so it becomes the single unknown when the rate or bit
    // time is entered.
    QTest::newRow("BRP from 125 kbit/s") << int(Field::Brp) << int(Field::BaudRate) << "125" << "3" << "43" << "2F";
    // 7 us over 20 quanta of 0.1 us x (BRP + 1): BRP 2.5 rounds to 2, 3.5 to 4.
    QTest::newRow("BRP half to even down") << int(Field::Brp) << int(Field::BitTime) << "7" << "2" << "42" << "2F";
    QTest::newRow("BRP half to even up") << int(Field::Brp) << int(Field::BitTime) << "9" << "4" << "44" << "2F";
    // 250,000 bit/s needs 80 periods = 2 × 4 × (TSEG1 + 5), so TSEG1 is 5 and BTR1 becomes 0x25.
    QTest::newRow("TSEG1 from 250 kbit/s") << int(Field::Tseg1) << int(Field::BaudRate) << "250" << "5" << "43" << "25";
    // 100,000 bit/s needs 200 periods = 2 × 4 × (18 + TSEG2), so TSEG2 is 7 and BTR1 becomes 0x7F.
    QTest::newRow("TSEG2 from 100 kbit/s") << int(Field::Tseg2) << int(Field::BaudRate) << "100" << "7" << "43" << "7F";
    // 1 kbit/s would need BRP 499: no register value, the field stays unknown.
    QTest::newRow("BRP out of reach") << int(Field::Brp) << int(Field::BaudRate) << "1" << "" << "43" << "2F";
    // 50,000 bit/s would need TSEG2 = 400 / 8 − 18 = 32, which is above 7, so the field stays
    // empty.
    QTest::newRow("TSEG2 out of reach") << int(Field::Tseg2) << int(Field::BaudRate) << "50" << "" << "43" << "2F";
}

void TestCanBitTiming::solverFillsTheOneEmptyField()
{
    QFETCH(int, emptied);
    QFETCH(int, entered);
    QFETCH(QString, value);
    QFETCH(QString, solved);
    QFETCH(QString, btr0);
    QFETCH(QString, btr1);
    CanBitTiming calc = loaded();
    calc.setText(Field(emptied), QString());
    QVERIFY(calc.isEmpty(Field(emptied)));
    calc.setText(Field(entered), value);
    QVERIFY(calc.enter(Field(entered)));
    QCOMPARE(calc.text(Field(emptied)), solved);
    // An unsolved field must still report empty, and the register checks below show it was not
    // written into BTR0/BTR1.
    QCOMPARE(calc.isEmpty(Field(emptied)), solved.isEmpty());
    QCOMPARE(calc.text(Field::Btr0), btr0);
    QCOMPARE(calc.text(Field::Btr1), btr1);
    QCOMPARE(calc.btr0(), btr0.toInt(nullptr, 16));
    QCOMPARE(calc.btr1(), btr1.toInt(nullptr, 16));
}

void TestCanBitTiming::solverLeavesTwoEmptyFieldsAlone()
{
    CanBitTiming calc = loaded();
    calc.setText(Field::Brp, QString());
    calc.setText(Field::Tseg1, QString());
    calc.setText(Field::BitTime, QStringLiteral("4"));
    QVERIFY(calc.enter(Field::BitTime));
    // With BRP and TSEG1 both unknown, one typed bit time cannot fix either. The rate and
    // registers keep the loaded values.
    QVERIFY(calc.isEmpty(Field::Brp));
    QVERIFY(calc.isEmpty(Field::Tseg1));
    QCOMPARE(calc.text(Field::BaudRate), QStringLiteral("125.0"));
    QCOMPARE(calc.text(Field::Btr0), QStringLiteral("43"));
    QCOMPARE(calc.text(Field::Btr1), QStringLiteral("2F"));
}

void TestCanBitTiming::noEmptyFieldRecomputesFromTheFields()
{
    // With every field known, a typed bit time or rate gives way to the fields'.
    CanBitTiming calc = loaded();
    calc.setText(Field::BitTime, QStringLiteral("3"));
    QVERIFY(calc.enter(Field::BitTime));
    QCOMPARE(calc.text(Field::BitTime), QStringLiteral("8.0"));
    calc.setText(Field::BaudRate, QStringLiteral("500"));
    QVERIFY(calc.enter(Field::BaudRate));
    QCOMPARE(calc.text(Field::BaudRate), QStringLiteral("125.0"));
    // bitRate() is the rate the fields give, in whole bit/s, while the typed 500 is stored
    // separately.
    QCOMPARE(calc.bitRate(), 125000);
    // ... but the rate typed is what the choices are for.
    QCOMPARE(calc.requestedBitRate(), 500000);
}

void TestCanBitTiming::sjwFromSjwTime()
{
    // BRP 9: a quantum of 1 us.
    CanBitTiming calc = loaded(0x49, 0x2F);
    QCOMPARE(calc.text(Field::SjwTime), QStringLiteral("2.0"));
    // SJW known: the SJW time follows SJW, whatever was typed.
    calc.setText(Field::SjwTime, QStringLiteral("4"));
    QVERIFY(calc.enter(Field::SjwTime));
    QCOMPARE(calc.text(Field::SjwTime), QStringLiteral("2.0"));
    // SJW unknown: derived from the SJW time (its whole microseconds).
    calc.setText(Field::Sjw, QString());
    calc.setText(Field::SjwTime, QStringLiteral("3.9"));
    QVERIFY(calc.enter(Field::SjwTime));
    // 3.9 µs is 3 whole quanta of 1 µs, which is SJW + 1, so SJW is 2 and BTR0 becomes 0x80 | 9 =
    // 0x89.
    QCOMPARE(calc.text(Field::Sjw), QStringLiteral("2.0"));
    QCOMPARE(calc.sjw(), 2);
    QCOMPARE(calc.text(Field::Btr0), QStringLiteral("89"));
    // An SJW above 3 is no register value: SJW stays unknown.
    calc.setText(Field::Sjw, QString());
    calc.setText(Field::SjwTime, QStringLiteral("8"));
    QVERIFY(calc.enter(Field::SjwTime));
    QVERIFY(calc.isEmpty(Field::Sjw));
    QCOMPARE(calc.text(Field::Btr0), QStringLiteral("89"));
}

void TestCanBitTiming::busyRefusesEnter()
{
    CanBitTiming calc = loaded();
    int refused = 0, writes = 0;
    // onTextChanged fires for each field that enter() rewrites. Inside it the page must report
    // busy and refuse a nested enter(). The Brp text is then put back to "3" so the outer
    // computation is not disturbed.
    calc.onTextChanged = [&](Field) {
        ++writes;
        QVERIFY(calc.busy());
        calc.setText(Field::Brp, QStringLiteral("9"));
        if (!calc.enter(Field::Brp))
            ++refused;
        calc.setText(Field::Brp, QStringLiteral("3"));
    };
    calc.setText(Field::Tseg2, QStringLiteral("3"));
    QVERIFY(calc.enter(Field::Tseg2));
    QVERIFY(writes > 0);
    // Every nested attempt was refused, so BTR0 keeps BRP 3 and only TSEG2 3 reaches BTR1 as 0x3F.
    QCOMPARE(refused, writes);
    QVERIFY(!calc.busy());
    QCOMPARE(calc.text(Field::Btr0), QStringLiteral("43"));
    QCOMPARE(calc.text(Field::Btr1), QStringLiteral("3F"));
}

void TestCanBitTiming::formatsNumbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 125.0 << "125.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("fraction") << 0.8 << "0.8";
    // canFormatNumber keeps at most four decimals and always at least one, never groups digits,
    // and prints a value that rounds to zero as "0.0", even when it is negative.
    QTest::newRow("four places") << 83.333333 << "83.3333";
    QTest::newRow("rounded") << 2.99999 << "3.0";
    QTest::newRow("no grouping") << 1234567.0 << "1234567.0";
    QTest::newRow("too small to show") << 0.00004 << "0.0";
    QTest::newRow("negative zero") << -0.00001 << "0.0";
}

void TestCanBitTiming::formatsNumbers()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(qmx::canFormatNumber(value), text);
}

void TestCanBitTiming::choicesForARate()
{
    // A requested rate of 125,000 bit/s, for which 0x43/0x2F is one exact answer among several.
    const QList<qmx::CanTimingChoice> rows = qmx::canTimingChoices(125000);
    QVERIFY(!rows.isEmpty());
    // 87.5 % is reached exactly only with 16 quanta: BRP 4, TSEG1 12, TSEG2 1.
    QCOMPARE(rows.first().brp, 4);
    QCOMPARE(rows.first().tseg1, 12);
    QCOMPARE(rows.first().tseg2, 1);
    QCOMPARE(rows.first().samplePoint, 0.875);
    QCOMPARE(rows.first().error, 0.0);
    // btr0() takes the SJW to pack into the top bits: SJW 1 with BRP 4 gives 0x44. TSEG2 1 with
    // TSEG1 12 gives BTR1 0x1C.
    QCOMPARE(rows.first().btr0(1), 0x44);
    QCOMPARE(rows.first().btr1(), 0x1C);
    bool has43 = false;
    for (const auto &r : rows) {
        // Each row's rate is the same integer division that the register loads follow, and each
        // row stays within the register ranges.
        const int periods = 2 * (r.brp + 1) * (r.tseg1 + r.tseg2 + 3);
        QCOMPARE(r.bitRate, 20000000 / periods);
        QVERIFY(r.brp >= 0 && r.brp <= 63);
        QVERIFY(r.tseg1 >= 2 && r.tseg1 <= 15);
        QVERIFY(r.tseg2 >= 1 && r.tseg2 <= 7);
        has43 = has43 || (r.btr0(1) == 0x43 && r.btr1() == 0x2F);
    }
    QVERIFY(has43);
    // The rates offered as presets, in kbit/s.
    QCOMPARE(qmx::canStandardRatesKbps(), (QList<int>{10, 20, 50, 100, 125, 250, 500, 800, 1000}));
}

void TestCanBitTiming::choicesOrderAndTolerance_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("recommended");
    QTest::addColumn<bool>("exactOnly");
    QTest::newRow("500k") << 500000 << 0.875 << true;
    QTest::newRow("just above 500k") << 501000 << 0.8 << false;
    QTest::newRow("800k") << 800000 << 0.8 << false;
    QTest::newRow("1M") << 1000000 << 0.75 << true;
    QTest::newRow("83.333k") << 83333 << 0.875 << false;
    QTest::newRow("10k") << 10000 << 0.875 << false;
}

void TestCanBitTiming::choicesOrderAndTolerance()
{
    QFETCH(int, rate);
    QFETCH(double, recommended);
    QFETCH(bool, exactOnly);
    // From the rows: 87.5 % up to 500 kbit/s, 80 % just above 500 k and at 800 k, 75 % at 1
    // Mbit/s.
    QCOMPARE(qmx::canRecommendedSamplePoint(rate), recommended);
    const QList<qmx::CanTimingChoice> rows = qmx::canTimingChoices(rate);
    double lastDistance = 0;
    for (const auto &r : rows) {
        // Every row is within 0.5 % of the request. The small slack absorbs rounding in the error
        // value.
        QVERIFY(std::abs(r.error) <= 0.005 + 1e-12);
        if (exactOnly)
            QCOMPARE(r.error, 0.0);
        const double distance = std::abs(r.samplePoint - recommended);
        // Rows come in order of non-decreasing distance from the recommended sample point, with a
        // tolerance for ties computed in floating point.
        QVERIFY(distance >= lastDistance - 1e-9);
        lastDistance = distance;
    }
    if (rate == 800000) {
        // 20 MHz over an even number of periods never gives 800 kbit/s within 0.5 %.
        QVERIFY(rows.isEmpty());
    } else {
        QVERIFY(!rows.isEmpty());
    }
    if (rate == 1000000) {
        // 10 quanta: 70 % and 80 % are equally near 75 %, neither is exact.
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.at(0).samplePoint, 0.7);
        QCOMPARE(rows.at(1).samplePoint, 0.8);
    }
    // A zero rate yields no rows rather than a division by zero.
    QVERIFY(qmx::canTimingChoices(0).isEmpty());
}

void TestCanBitTiming::choosingARowFillsTheFields()
{
    CanBitTiming calc = loaded();
    calc.setText(Field::BaudRate, QStringLiteral("250"));
    // Every field is known, so the shown rate stays 125.0, but the typed 250 becomes the requested
    // rate that choices() works from.
    QVERIFY(calc.enter(Field::BaudRate));
    const QList<qmx::CanTimingChoice> rows = calc.choices();
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows.first().bitRate, 250000);
    // choose() writes the row's BRP and segments but keeps the loaded SJW 1, which is why BTR0
    // matches btr0(1). The rate text follows the new fields.
    calc.choose(rows.first());
    QCOMPARE(calc.brp(), rows.first().brp);
    QCOMPARE(calc.tseg1(), rows.first().tseg1);
    QCOMPARE(calc.tseg2(), rows.first().tseg2);
    QCOMPARE(calc.btr0(), rows.first().btr0(1));
    QCOMPARE(calc.btr1(), rows.first().btr1());
    QCOMPARE(calc.text(Field::BaudRate), QStringLiteral("250.0"));
    QCOMPARE(calc.text(Field::Btr1), QString::number(rows.first().btr1(), 16).toUpper());
    QCOMPARE(calc.bitRate(), 250000);
}

QTEST_GUILESS_MAIN(TestCanBitTiming)
#include "tst_canbittiming.moc"
