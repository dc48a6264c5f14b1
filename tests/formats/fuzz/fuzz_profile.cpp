// libFuzzer target: arbitrary bytes as a preferences file, loaded into a
// fresh state and written back. Whatever was read, the file written from it
// must read back to the same state, so writing it again changes nothing.
#include "preferences.h"

#include <cstdint>
#include <cstdlib>

namespace {
QByteArray loadAndSave(QByteArrayView bytes)
{
    qmx::GlobalRecords g;
    qmx::MainWindowPrefs main;
    qmx::Load_Preferences_From(qmx::Profile::parse(bytes), g, &main);
    return qmx::Preferences_Profile(g, main.State).toBytes();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray first = loadAndSave(QByteArrayView(data, qsizetype(size)));
    if (loadAndSave(first) != first)
        std::abort();
    return 0;
}
