// The result page and the description page: fills the result page from a run
// summary and opens the description, which returns to the page it was opened from.
// The result page's other buttons reach the window as the page's own signals.
#pragma once

#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <functional>
#include <memory>

struct BenchSummary;
class RankLookup;
class MainWindowUi;

class ResultHandler : public QObject {
    Q_OBJECT

public:
    explicit ResultHandler(QObject *parent = nullptr);
    ~ResultHandler() override;

    void setup(MainWindowUi *ui);
    enum Origin { FinishedRun, StoredRun };

    void showInfo(int returnPage);
    // A stored run (start-up, history) says so in its heading, with its date and time.
    void showResult(const BenchSummary &summary, Origin origin = StoredRun);
    // The summary the page shows now.
    const BenchSummary &shown() const;

    // Sharing the shown result: its text (plain or Markdown) to the clipboard, and a
    // picture of its cards at twice the size (written whole, or not at all).
    QString shareText(bool markdown) const;
    void copyToClipboard(bool markdown) const;
    QImage cardImage() const;
    bool saveCardImage(const QString &path, QString *error = nullptr) const;
    // Asks where each shown scored run stands; not owned. Without one, no rank line.
    void setRankLookup(RankLookup *lookup);
    // The program's version, and where a shown run's stored reproduction data comes from.
    void setShareSources(const QString &productVersion, std::function<QJsonObject(const BenchSummary &)> metadataOf);
    // The name the next custom-model result is shown under (its header's, or the file's).
    void setCustomModelName(const QString &name) { m_customModelName = name; }

signals:
    // The window's page this controller's pages want shown; the window shows it.
    void sig_pageRequested(int page);

public slots:
    void onBenchmarkFinished(const BenchSummary &summary);

private:
    void openScoreDialog();
    void onSaveCardClicked();

    MainWindowUi *ui = nullptr;
    std::unique_ptr<BenchSummary> m_shown;
    RankLookup *m_rank = nullptr;
    QString m_productVersion;
    std::function<QJsonObject(const BenchSummary &)> m_metadataOf;
    int m_returnPage = 4;
    QString m_customModelName;
};
