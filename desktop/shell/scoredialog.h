// "得分构成": what makes each device's score — its three terms with the figures they
// come from and their shares — and the run's measured phases.
#pragma once

#include <QDialog>
#include <memory>

struct BenchSummary;
class QLabel;

class ScoreDialog : public QDialog {
    Q_OBJECT

public:
    explicit ScoreDialog(const BenchSummary &summary, QWidget *parent = nullptr);
    ~ScoreDialog() override;

    // The dialog's text for the summary (rich text), one block per scored device.
    static QString describe(const BenchSummary &summary);
    QLabel *body() const;

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
};
