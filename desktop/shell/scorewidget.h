// One device's outcome on the result page: its picture and name, and either the
// score with platform and speed or a short state message.
#pragma once

#include <QWidget>

#include "orchestration/catalogtypes.h"

class QLabel;

class ScoreWidget : public QWidget {
    Q_OBJECT

public:
    enum class ScoreState { Unrecognised, NotRun, OutOfMemory, Aborted, Scored, GpuNotUsed };

    explicit ScoreWidget(QWidget *parent = nullptr);

    void setDeviceType(DeviceType type);
    DeviceType deviceType() const { return m_type; }
    void setDeviceName(const QString &name);
    void setResult(ComputePlat plat, int score, int speed);
    void setState(ScoreState state);
    // The error line of an aborted run, cut to the card with the whole text as its tip.
    void setFailure(const QString &text);
    // A line above the device name about platforms that could not start before the one
    // shown (or none); cut to the card, the whole text and `detail` as its tip. Empty hides it.
    void setPlatformNote(const QString &text, const QString &detail);

    QLabel *label(const char *objectName) const;

private:
    void hideAll();

    DeviceType m_type = DeviceType::CPU;
    QWidget *m_container = nullptr;
    QLabel *m_gpu = nullptr;
    QLabel *m_cpu = nullptr;
    QLabel *m_device = nullptr;
    QLabel *m_noResult = nullptr;
    QLabel *m_notRun = nullptr;
    QLabel *m_speed = nullptr;
    QLabel *m_warning = nullptr;
    QLabel *m_err = nullptr;
    QLabel *m_score = nullptr;
    QLabel *m_plat = nullptr;
    QLabel *m_note = nullptr;
};
