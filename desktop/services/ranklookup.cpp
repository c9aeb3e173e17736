/*
 * Sends one percentile question at a time over HTTP and turns a fitting JSON reply into a signal.
 * ask() keeps the question in m_model, m_device and m_score and its reply in m_pending;
 * onFinished() takes up just that reply and has parseAnswer() compare the body with the kept
 * question. Failures end in a debug line at most, so a listener must not wait for a signal after
 * each ask().
 */
#include "services/ranklookup.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <cmath>

#include "services/logcategories.h"

namespace {

constexpr int kTimeoutMs = 10000;

// The service's names of the two catalogue models; a custom model has none.
QString modelName(LlmModel model)
{
    switch (model) {
    case LlmModel::OrionStar:
        return QStringLiteral("orionstar");
    case LlmModel::QianWen:
        return QStringLiteral("qianwen");
    default:
        return QString();
    }
}

QString deviceClass(DeviceType device)
{
    return device == DeviceType::GPU ? QStringLiteral("gpu") : QStringLiteral("cpu");
}

} // namespace

RankLookup::RankLookup(QUrl service, std::function<bool()> allowed, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_allowed(std::move(allowed)),
      m_client(new QNetworkAccessManager(this))
{
    connect(m_client, &QNetworkAccessManager::finished, this, &RankLookup::onFinished);
}

RankLookup::~RankLookup()
{
    cancel();
}

// Replaces the path and query of m_service. OrionStar on a GPU with score 1200 gives
// /api/v1/percentile?model=orionstar&device_class=gpu&score=1200. The empty QUrl is invalid, which
// is how ask() learns that there is nothing to request.
QUrl RankLookup::percentileUrl(LlmModel model, DeviceType device, int score) const
{
    const QString name = modelName(model);
    if (name.isEmpty() || !m_service.isValid() || m_service.host().isEmpty())
        return QUrl();
    QUrl url = m_service;
    url.setPath(QStringLiteral("/api/v1/percentile"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("model"), name);
    query.addQueryItem(QStringLiteral("device_class"), deviceClass(device));
    query.addQueryItem(QStringLiteral("score"), QString::number(score));
    url.setQuery(query);
    return url;
}

void RankLookup::cancel()
{
    if (m_pending) {
        QNetworkReply *reply = m_pending;
        // Cleared before abort(), which emits finished at once: onFinished() then sees a reply
        // that is not pending and merely deletes it, with no error logged.
        m_pending = nullptr;
        reply->abort();
    }
}

void RankLookup::ask(LlmModel model, DeviceType device, int score)
{
    // Comes before the checks, so a question that is then turned down still drops the earlier one.
    cancel();
    // An empty m_allowed counts as permission.
    if (score <= 0 || (m_allowed && !m_allowed()))
        return;
    const QUrl url = percentileUrl(model, device, score);
    if (!url.isValid())
        return;
    m_model = model;
    m_device = device;
    m_score = score;
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    m_pending = m_client->get(request);
}

// The request names the model by text, but the reply must carry its enum number. A body that is
// not a JSON object reads as an empty object and fails, as machines is then no number. With a
// matching question, 250 machines and percentile 87.5 pass, while 0 or 2.5 machines or percentile
// 101 do not. On false, *answer is left untouched.
bool RankLookup::parseAnswer(const QByteArray &body, LlmModel model, DeviceType device, int score, Answer *answer)
{
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    const QJsonValue machines = o.value(QStringLiteral("machines"));
    const QJsonValue percentile = o.value(QStringLiteral("percentile"));
    // The answer must be about the question asked, and a real share of real machines.
    if (o.value(QStringLiteral("model")).toInt(-1) != int(model) ||
        o.value(QStringLiteral("device_class")).toString() != deviceClass(device) ||
        o.value(QStringLiteral("score")).toDouble(-1) != double(score) || !machines.isDouble() ||
        machines.toDouble() < 1 || machines.toDouble() != std::floor(machines.toDouble()) || !percentile.isDouble() ||
        !(percentile.toDouble() >= 0 && percentile.toDouble() <= 100))
        return false;
    answer->machines = machines.toInt();
    answer->percentile = percentile.toDouble();
    return true;
}

void RankLookup::onFinished(QNetworkReply *reply)
{
    // Done first so that every return below frees the reply, and deferred because the reply is
    // still in use while its signal is delivered.
    reply->deleteLater();
    if (reply != m_pending)
        return; // cancelled or replaced
    m_pending = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lcReport) << "[Reporter] percentile not known:" << reply->errorString();
        return;
    }
    Answer answer;
    if (!parseAnswer(reply->read(64 * 1024), m_model, m_device, m_score, &answer)) {
        qCDebug(lcReport) << "[Reporter] percentile answer does not fit the question";
        return;
    }
    QUrl board = m_service;
    board.setPath(QStringLiteral("/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("model"), modelName(m_model));
    query.addQueryItem(QStringLiteral("device"), deviceClass(m_device));
    board.setQuery(query);
    answer.board = board;
    emit sig_answered(answer);
}
