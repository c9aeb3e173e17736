/*
 * Turns each timer tick into one picture frame by rewriting the label's style sheet, then moves
 * the shared position on.
 */
#include "shell/framestrip.h"

#include <QLabel>

FrameStrip::FrameStrip(QLabel *label, const QString &image, int frameWidth, int frameCount, int &position,
                       QObject *parent)
    : QObject(parent), m_label(label), m_image(image), m_frameWidth(frameWidth), m_frameCount(frameCount),
      m_position(position)
{
    connect(&m_timer, &QTimer::timeout, this, &FrameStrip::advance);
}

void FrameStrip::advance()
{
    // Cutting the strip from the right and from the left leaves exactly one frame.
    const int right = m_position * m_frameWidth;
    // With 4 frames of 50 px, position 1 cuts 50 from the right and 100 from the left, leaving the
    // third frame.
    m_label->setStyleSheet(QStringLiteral("border-image: url(%1) 0 %2 0 %3;")
                               .arg(m_image)
                               .arg(right)
                               .arg((m_frameCount - 1) * m_frameWidth - right));
    m_position = (m_position + 1) % m_frameCount;
}
