// An animation drawn from one picture that holds its frames side by side: a timer
// slides the label's border image one frame width further on each tick.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QLabel;

class FrameStrip : public QObject {
    Q_OBJECT

public:
    // `position` outlives the strip and is shared by every strip of the same picture,
    // so an animation shown again carries on where the last one left off.
    FrameStrip(QLabel *label, const QString &image, int frameWidth, int frameCount, int &position,
               QObject *parent = nullptr);

    void start(int intervalMs = 100) { m_timer.start(intervalMs); }
    void stop() { m_timer.stop(); }
    bool isActive() const { return m_timer.isActive(); }
    // The frame the next tick shows.
    int nextFrame() const { return m_position; }

public slots:
    // Shows the next frame; the timer calls it, tests may too.
    void advance();

private:
    QLabel *m_label;
    QString m_image;
    int m_frameWidth;
    int m_frameCount;
    int &m_position;
    QTimer m_timer;
};
