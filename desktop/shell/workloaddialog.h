// "扩展测试": the extended workloads' figures of the shown run beside its score — time to
// first token after long documents, the rate deep into a long answer, several answers at
// once — with the two charts, why a step did not run, and why the tests could not run at
// all on a device.
#pragma once

#include <QDialog>
#include <QJsonArray>
#include <QList>
#include <functional>
#include <memory>

#include "orchestration/benchsummary.h"

class QChartView;
class QLabel;

class WorkloadDialog : public QDialog {
    Q_OBJECT

public:
    WorkloadDialog(const QJsonArray &workloads, const QList<WorkloadsNotRun> &notRun, QWidget *parent = nullptr);
    ~WorkloadDialog() override;

    // The figures as rich text, one block per device, in the order the devices ran; a device
    // whose tests could not run says so, its reason passed through `shorten`.
    static QString describe(const QJsonArray &workloads, const QList<WorkloadsNotRun> &notRun = {},
                            const std::function<QString(const QString &)> &shorten = {});
    QLabel *body() const;
    QChartView *ttftView() const;
    QChartView *concurrencyView() const;

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
};
