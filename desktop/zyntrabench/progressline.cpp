/*
 * Builds the progress text and writes it out; show() leaves a line drawn in place open, and
 * finish() later ends it with one newline.
 */
#include "zyntrabench/progressline.h"

#include <unistd.h>

QString progressLine(int done, int total, const QString &device, const QString &platform, double tokensPerSecond,
                     qint64 etaSeconds)
{
    const QString rate = tokensPerSecond > 0 ? QString::number(tokensPerSecond, 'f', 1) + QStringLiteral(" t/s")
                                             : QStringLiteral("no result");
    const qint64 eta = etaSeconds < 0 ? 0 : etaSeconds;
    // 3725 s gives 1:02:05 and 42 s gives 0:42.
    const QString etaText = eta >= 3600 ? QString::asprintf("%lld:%02lld:%02lld", eta / 3600, eta / 60 % 60, eta % 60)
                                        : QString::asprintf("%lld:%02lld", eta / 60, eta % 60);
    // One call fills the four texts, so a percent sequence inside a device name is not expanded.
    return QStringLiteral("[%1/%2] %3 %4  %5  eta %6").arg(done).arg(total).arg(device, platform, rate, etaText);
}

ProgressWriter::ProgressWriter(FILE *to) : m_to(to), m_inPlace(isatty(fileno(to)) == 1) {}

void ProgressWriter::show(const QString &line)
{
    const QByteArray text = line.toUtf8();
    // \033[K clears what a longer previous line left behind.
    if (m_inPlace)
        std::fprintf(m_to, "\r%s\033[K", text.constData());
    else
        std::fprintf(m_to, "%s\n", text.constData());
    std::fflush(m_to);
    m_open = m_inPlace;
}

void ProgressWriter::finish()
{
    if (m_open)
        std::fputc('\n', m_to);
    m_open = false;
    std::fflush(m_to);
}
