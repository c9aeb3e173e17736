// "扩展测试": the extended workloads' figures of the shown run beside its score — time to
// first token after long documents, the rate deep into a long answer, several answers at
// once — with the two charts, and why a step did not run.
#pragma once

#include <QDialog>
#include <QJsonArray>
#include <memory>

class QChartView;
class QLabel;

class WorkloadDialog : public QDialog {
    Q_OBJECT

public:
    explicit WorkloadDialog(const QJsonArray &workloads, QWidget *parent = nullptr);
    ~WorkloadDialog() override;

    // The figures as rich text, one block per device, in the order the devices ran.
    static QString describe(const QJsonArray &workloads);
    QLabel *body() const;
    QChartView *ttftView() const;
    QChartView *concurrencyView() const;

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
};
