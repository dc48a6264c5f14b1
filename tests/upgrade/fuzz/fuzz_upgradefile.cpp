// libFuzzer target: arbitrary bytes as an upgrade file, read, checked and
// scanned for both controller families. What the reader accepts must be sound
// records (matching checksum, byte count) that read back the same when
// written out again; what it refuses must say why and keep nothing.
#include "upgradefile.h"

#include <cstdint>
#include <cstdlib>

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace qmx;
    const UpgradeFile file = UpgradeFile::parse(QByteArrayView(data, qsizetype(size)));
    if (!file.isValid()) {
        check(file.records().isEmpty() && !file.fault()->text().isEmpty());
        return 0;
    }
    QByteArray again;
    const QByteArray block = identityBlock(QStringLiteral("SN"), QStringLiteral("C"));
    for (const HexRecord &r : file.records()) {
        check(r.data.size() == r.count && r.text.size() == 11 + 2 * r.count);
        check(withChecksum(r.text).compare(r.text, Qt::CaseInsensitive) == 0);
        const QByteArray patched = patchIdentity(r, block);
        check(patched.size() == r.text.size() && withChecksum(patched) == patched);
        again += r.text + "\r\n";
    }
    const UpgradeFile reread = UpgradeFile::parse(again);
    check(reread.isValid() && reread.records().size() == file.records().size());
    for (const UpgradeFamily family : {UpgradeFamily::UTavo, UpgradeFamily::Kvi}) {
        const UpgradeScan scan = scanUpgradeFile(file, family);
        const UpgradeScan rescan = scanUpgradeFile(reread, family);
        check(scan.totalBytes == rescan.totalBytes && scan.fileVersionText == rescan.fileVersionText
              && scan.fileCore == rescan.fileCore && scan.upgradeVersionText == rescan.upgradeVersionText);
        check(scan.totalBytes >= 0 && scan.dataRecords <= file.records().size());
    }
    return 0;
}
