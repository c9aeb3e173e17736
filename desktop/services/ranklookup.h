// Where a run stands among the runs reported to the report service: asks its percentile
// call (GET /api/v1/percentile) for the model, the device class and the score, and says
// the answer once. Nothing is asked while reporting is off; a failed or odd answer gives
// nothing at all, never a guess.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

#include "orchestration/catalogtypes.h"

class QNetworkAccessManager;
class QNetworkReply;

class RankLookup : public QObject {
    Q_OBJECT

public:
    struct Answer {
        int machines = 0;
        double percentile = 0; // 0-100: share of machines whose median is below the score
        QUrl board;            // the leaderboard page for this model and device class
    };

    // `service`: scheme and authority of the report service; `allowed` tells whether the
    // user lets results go to it (asked before every request).
    RankLookup(QUrl service, std::function<bool()> allowed, QObject *parent = nullptr);
    ~RankLookup() override;

    // A new question cancels the one before: only the last gets an answer.
    void ask(LlmModel model, DeviceType device, int score);
    void cancel();
    // A question is on its way.
    bool isAsking() const { return m_pending != nullptr; }

    // The request's address; invalid for a model the service does not know by name.
    QUrl percentileUrl(LlmModel model, DeviceType device, int score) const;
    // The answer of a percentile body for the question, or false when it does not fit.
    static bool parseAnswer(const QByteArray &body, LlmModel model, DeviceType device, int score, Answer *answer);

signals:
    void sig_answered(const RankLookup::Answer &answer);

private:
    void onFinished(QNetworkReply *reply);

    QUrl m_service;
    std::function<bool()> m_allowed;
    QNetworkAccessManager *m_client = nullptr;
    QNetworkReply *m_pending = nullptr;
    LlmModel m_model = LlmModel::QianWen;
    DeviceType m_device = DeviceType::CPU;
    int m_score = 0;
};
