// The [catalog] lines that describe the catalogue models present in a test installation
// (size and SHA-1 of each, as an installation that serves its own files states them), so
// that the model check before the first runner accepts them.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>

inline QByteArray catalogDigests(const QString &modelsDir, bool withSizes)
{
    static const struct {
        const char *key, *file;
    } kModels[] = {{"qianwen", "Qwen1_5-7B-Chat-q4_0.gguf"}, {"orionstar", "Orion-14B-Chat-Int4_Q4_K_M.gguf"}};
    QByteArray lines;
    for (const auto &m : kModels) {
        QFile f(modelsDir + QLatin1Char('/') + QLatin1String(m.file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QCryptographicHash sha1(QCryptographicHash::Sha1);
        if (!sha1.addData(&f))
            continue;
        if (withSizes)
            lines += QByteArray(m.key) + "_size=" + QByteArray::number(f.size()) + '\n';
        lines += QByteArray(m.key) + "_sha1=" + sha1.result().toHex() + '\n';
    }
    return lines;
}
