/*
 * Reads the machine's texts through sysquill's fixed buffers and turns them into Qt strings.
 * collectSystemInfo() fills a SystemInfo once, prints each text to standard output and assembles
 * the JSON from the finished fields; the small functions at the end query sysquill afresh on each
 * call. initSystemInformation() has to run before the others.
 */
#include "services/systeminfo.h"

#include <cstdio>
#include <vector>

#include "orchestration/settings.h"
#include "services/sysquill/sysquill.h"

namespace {

using ListCall = int (*)(char *);

// Each item starts at a multiple of the slot size. A list of 8192 bytes with 1024-byte slots holds
// 8 items, as does the memory list with 512 and 64.
QStringList readSlots(ListCall call, int size, int slot, bool local8Bit)
{
    // The list calls expect a cleared buffer: a zero first byte marks the end, so leftover bytes
    // would read as items.
    std::vector<char> buf(size_t(size), '\0');
    call(buf.data());
    QStringList items;
    for (int i = 0; i < SYSQUILL_MAX_ITEMS && (i + 1) * slot <= size; ++i) {
        const char *text = buf.data() + i * slot;
        if (text[0] == '\0')
            break;
        // The length is capped at the slot, so a text that fills it completely does not run into
        // the next one.
        const qsizetype len = qstrnlen(text, size_t(slot));
        items.append(local8Bit ? QString::fromLocal8Bit(text, len) : QString::fromUtf8(text, len));
    }
    return items;
}

QString readText(ListCall call)
{
    char buf[SYSQUILL_TEXT_SIZE] = {};
    call(buf);
    return QString::fromUtf8(buf, qstrnlen(buf, sizeof buf));
}

void printList(const char *label, const QStringList &items)
{
    for (int i = 0; i < items.size(); ++i)
        std::printf("%s#%d: %s\r\n", label, i, items[i].toUtf8().constData());
}

}  // namespace

void initSystemInformation() { sysquill_init(); }

void collectSystemInfo(SystemInfo &info, const Settings &settings)
{
    // The flag belongs to the SystemInfo passed in, so a second object is collected separately.
    if (info.collected)
        return;
    info.collected = true;

    info.osversion = readText(sysquill_os_version);
    std::printf("version: %s\r\n", info.osversion.toUtf8().constData());
    info.computer = readText(sysquill_computer_model);
    std::printf("computer: %s\r\n", info.computer.toUtf8().constData());
    info.mainboard = readText(sysquill_mainboard);
    std::printf("mainboard: %s\r\n", info.mainboard.toUtf8().constData());

    const QStringList cpus = readSlots(sysquill_processors, SYSQUILL_LIST_SIZE, SYSQUILL_LIST_SLOT, false);
    printList("cpuname", cpus);
    info.cpuname = cpus.join(QStringLiteral("; ")).trimmed();

    const QStringList memory =
        readSlots(sysquill_memory_modules, SYSQUILL_MEMORY_SIZE, SYSQUILL_MEMORY_SLOT, false);
    printList("memsize", memory);
    info.memorysize = memory.join(QStringLiteral("; "));

    const QStringList disks = readSlots(sysquill_disks, SYSQUILL_LIST_SIZE, SYSQUILL_LIST_SLOT, false);
    printList("diskname", disks);
    info.diskname = disks.join(QStringLiteral("; "));

    const QStringList gpus = readSlots(sysquill_display_adapters, SYSQUILL_LIST_SIZE, SYSQUILL_LIST_SLOT, true);
    printList("gpuname", gpus);
    info.gpuname = gpus.join(QStringLiteral("; "));
    // Output to a pipe or file is usually block-buffered; flushing makes the lines visible now.
    std::fflush(stdout);

    // Built last because it copies the fields filled above; later changes to those fields do not
    // reach it.
    info.json = QJsonObject{
        {QStringLiteral("uuid"), installationId(settings.userSettingsPath())},
        {QStringLiteral("softver"), settings.versionText()},
        {QStringLiteral("osversion"), info.osversion},
        {QStringLiteral("computer"), info.computer},
        {QStringLiteral("mainboard"), info.mainboard},
        {QStringLiteral("memorysize"), info.memorysize},
        {QStringLiteral("cpuname"), info.cpuname},
        {QStringLiteral("diskname"), info.diskname},
        {QStringLiteral("gpuname"), info.gpuname},
    };
}

QStringList cpuNames() { return readSlots(sysquill_processors, SYSQUILL_LIST_SIZE, SYSQUILL_LIST_SLOT, false); }

QStringList gpuNames()
{
    return readSlots(sysquill_display_adapters, SYSQUILL_LIST_SIZE, SYSQUILL_LIST_SLOT, false);
}

QString computerModel() { return cleanComputerModel(readText(sysquill_computer_model)); }

QString cleanComputerModel(const QString &raw)
{
    // Each occurrence is removed, so "Default string X1" becomes "X1" and a model made only of
    // placeholders becomes empty.
    QString text = raw;
    text.remove(QStringLiteral("Default string"), Qt::CaseInsensitive);
    text.remove(QStringLiteral("To be OEM"), Qt::CaseInsensitive);
    return text.trimmed();
}
