/*
 * Puts a model file in place for a run and hands it on only after it has been checked. A catalog
 * model is verified, fetched if missing and verified again; a hub model is first looked up in its
 * repository's listing, which supplies the size and hash that a copy already on disk must match.
 * Both share download(), which blocks in a local event loop until the transfer has ended. A file
 * that is present but fails its check is reported and left alone.
 */
#include "zyntrabench/consolemodel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

#include "orchestration/formatbytesize.h"
#include "services/catalogmodelcheck.h"
#include "services/hubclient.h"
#include "services/modelfetch.h"
#include "zyntrabench/progressline.h"

namespace {

// Hours appear only from 3600 s on: 65 gives "1:05" and 3725 gives "1:02:05".
QString clock(qint64 seconds)
{
    return seconds >= 3600 ? QString::asprintf("%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60)
                           : QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
}

void say(FILE *err, const QString &text)
{
    // The flush below makes a message show at once even when the stream is a buffered log file.
    std::fprintf(err, "zyntrabench: %s\n", qPrintable(text));
    std::fflush(err);
}

} // namespace

std::optional<HubSpec> parseHubSpec(const QString &text)
{
    // The repository ends at the first colon or at sign, the file at the next at sign, and the
    // revision takes the rest: "org/name:m.gguf@v1" gives org/name, m.gguf and v1. A colon with
    // nothing after it does not match at all.
    static const QRegularExpression shape(QStringLiteral("^([^:@]+)(?::([^@]+))?(?:@(.+))?$"));
    const QRegularExpressionMatch m = shape.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    HubSpec spec{m.captured(1), m.captured(2), m.captured(3)};
    if (spec.revision.isEmpty())
        spec.revision = QStringLiteral("main");
    // The defaulted revision passes through the same check as a typed one. An empty file name is
    // allowed and leaves the choice to fetchFromHub().
    if (!isHubRepoName(spec.repo) || !isHubRevision(spec.revision) ||
        (!spec.file.isEmpty() && !isHubFileName(spec.file)))
        return std::nullopt;
    return spec;
}

QString downloadLine(qint64 received, qint64 total, qint64 bytesPerSecond, qint64 remainSeconds, bool bar)
{
    QString line;
    if (bar && total > 0) {
        const int width = 24;
        // 50 of 200 bytes fill 6 of the 24 places. The bounds matter when more arrives than was
        // announced: the count of dots would otherwise become negative.
        const int filled = int(qBound(qint64(0), received * width / total, qint64(width)));
        line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.')) +
               QStringLiteral("]  ");
    }
    // A total smaller than what has arrived cannot be right, so it is shown as "?" and the
    // percentage and the time left are dropped as well.
    line += formatByteSize(received, 2) + QStringLiteral(" / ") +
            (total >= received ? formatByteSize(total, 2) : QStringLiteral("?"));
    if (total > 0 && total >= received)
        line += QStringLiteral(" (%1 %)").arg(received * 100 / total);
    if (bytesPerSecond > 0)
        line += QStringLiteral("  %1/s").arg(formatByteSize(bytesPerSecond, 2));
    if (bytesPerSecond > 0 && remainSeconds >= 0 && total >= received)
        line += QStringLiteral("  %1 left").arg(clock(remainSeconds));
    return line;
}

// The quantisation is the outer loop, so a Q4_0 file anywhere in the list beats a Q4_K_M one;
// among equals the first listed wins. Letters or digits directly around the name rule a match out,
// and folders in the path are not looked at.
QString pickQuantisation(const QStringList &files)
{
    for (const char *quant : {"q4_0", "q4_k_m"}) {
        const QRegularExpression named(QStringLiteral("(^|[^a-z0-9])%1([^a-z0-9]|$)").arg(QLatin1String(quant)),
                                       QRegularExpression::CaseInsensitiveOption);
        for (const QString &f : files)
            if (f.endsWith(QStringLiteral(".gguf"), Qt::CaseInsensitive) &&
                named.match(QFileInfo(f).fileName()).hasMatch())
                return f;
    }
    return QString();
}

ConsoleModel::ConsoleModel(ModelCheck check, HubSettings hub, FILE *err)
    : m_check(std::move(check)), m_hub(std::move(hub)), m_err(err)
{
}

ModelVerification ConsoleModel::checkCatalogFile(const ModelInfo &info)
{
    ProgressWriter progress(m_err);
    QElapsedTimer shown;
    shown.start();
    const bool terminal = isatty(fileno(m_err)) == 1;
    const ModelVerification v = verifyCatalogModel(m_check, m_hub, info, nullptr, [&](qint64 done, qint64 total) {
        // Redraws at most four times a second on a terminal and every five seconds in a log. The
        // test for the total also keeps the percentage from dividing by zero.
        if (total <= 0 || shown.elapsed() < (terminal ? 250 : 5000))
            return;
        shown.restart();
        progress.show(QStringLiteral("checking %1: %2 %").arg(info.fileName).arg(done * 100 / total));
    });
    progress.finish();
    return v;
}

bool ConsoleModel::download(const FetchPlan &plan, const QString &what)
{
    ModelFetch fetch(m_check, m_hub);
    fetch.setRetries(5);
    const bool terminal = isatty(fileno(m_err)) == 1;
    ProgressWriter progress(m_err);
    QElapsedTimer shown;
    // Started here and not at the first report, so in a log the first progress line has to wait
    // its ten seconds too. A report with a negative rate passes that limit.
    shown.start();
    QObject::connect(
        &fetch, &ModelFetch::sig_sourceResolved, [&](qint64 size, const QString &sha256, const QString &commit) {
            say(m_err, QStringLiteral("%1: %2 bytes, SHA-256 %3, commit %4").arg(what).arg(size).arg(sha256, commit));
        });
    QObject::connect(&fetch, &ModelFetch::sig_progress, [&](qint64 received, qint64 total, qint64 rate, qint64 remain) {
        // On a terminal every report; in a log one line in ten seconds.
        if (!terminal && shown.isValid() && shown.elapsed() < 10000 && rate >= 0)
            return;
        shown.restart();
        progress.show(QStringLiteral("downloading ") + downloadLine(received, total, rate, remain, terminal));
    });
    QObject::connect(&fetch, &ModelFetch::sig_verifying, [&](qint64 done, qint64 total) {
        progress.show(QStringLiteral("verifying %1 %").arg(total > 0 ? done * 100 / total : 0));
    });
    // quit() has no effect on a loop that is not yet running, so sig_finished has to arrive after
    // start() has returned. The lambdas above hold references to locals, which stay valid because
    // this function waits here.
    QEventLoop loop;
    QObject::connect(&fetch, &ModelFetch::sig_finished, &loop, &QEventLoop::quit);
    say(m_err, QStringLiteral("downloading %1 to %2").arg(what, plan.targetPath));
    fetch.start(plan);
    loop.exec();
    progress.finish();
    say(m_err, fetch.outcome().ok ? fetch.outcome().message : QStringLiteral("error: ") + fetch.outcome().message);
    return fetch.outcome().ok;
}

std::optional<ModelVerification> ConsoleModel::ensureCatalogModel(const ModelInfo &info, bool allowDownload)
{
    ModelVerification v = checkCatalogFile(info);
    if (v.accepted())
        return v;
    const QString getIt =
        info.hasSource()
            ? QStringLiteral("zyntrabench downloads it when it is missing (without --no-download)")
            : QStringLiteral("the model has no source yet: put the file there by hand, or set [catalog] host or "
                             "<model>_hub_repo");
    // Missing is the one verdict that leads to a download. Others fall through to the message at
    // the end, so a file with the wrong content is not overwritten.
    if (v.verdict == ModelVerification::Verdict::Missing) {
        if (!allowDownload || !info.hasSource()) {
            say(m_err, QStringLiteral("error: the model file %1 is missing: expected at %2; %3, or run a GGUF of your "
                                      "own with --model-file PATH")
                           .arg(info.fileName, info.localPath, getIt));
            return std::nullopt;
        }
        const FetchPlan plan = FetchPlan::forCatalogModel(info);
        const QString what = info.hostConfigured
                                 ? info.url
                                 : QStringLiteral("%1 %2 (%3)").arg(info.hubRepo, info.hubFile, info.hubRevision);
        if (!download(plan, what))
            return std::nullopt;
        // The caller gets a verification of the file now on disk. If the fresh download is not
        // accepted, the final error explains why.
        v = checkCatalogFile(info);
        if (v.accepted())
            return v;
    }
    // The file stays where it is, whatever it is: it may be the user's own.
    say(m_err, QStringLiteral("error: %1. It is not run as %2 and is left as it is; move it away to download the "
                              "model again, or run it as a model of its own with --model-file")
                   .arg(v.message, info.fileName));
    return std::nullopt;
}

std::optional<QString> ConsoleModel::fetchFromHub(const HubSpec &spec, const QString &modelsDir, bool allowDownload)
{
    // The listing is needed even when the file is already on disk, since it holds the expected
    // size and hash; --no-download does not avoid this request.
    const HubRepoInfo repo = fetchHubRepo(m_hub, spec.repo, spec.revision);
    if (!repo.ok()) {
        say(m_err, QStringLiteral("error: ") + repo.error);
        return std::nullopt;
    }
    QStringList ggufs;
    for (const HubFileInfo &f : repo.files)
        if (f.name.endsWith(QStringLiteral(".gguf"), Qt::CaseInsensitive))
            ggufs << f.name;
    QString name = spec.file;
    if (name.isEmpty()) {
        name = pickQuantisation(ggufs);
        if (name.isEmpty()) {
            say(m_err, QStringLiteral("error: %1 has no Q4_0 or Q4_K_M GGUF; name one as %1:FILE of: %2")
                           .arg(spec.repo, ggufs.isEmpty() ? QStringLiteral("(no GGUF files)")
                                                           : ggufs.join(QStringLiteral(", "))));
            return std::nullopt;
        }
        QStringList others = ggufs;
        others.removeAll(name);
        say(m_err,
            QStringLiteral("picked %1 of %2; the others: %3")
                .arg(name, spec.repo, others.isEmpty() ? QStringLiteral("none") : others.join(QStringLiteral(", "))));
    }
    // Applies to a picked name as well as a typed one. The pointer is used for size and hash
    // further down, so repo has to stay in scope.
    const HubFileInfo *file = repo.file(name);
    if (!file) {
        say(m_err, QStringLiteral("error: %1 at %2 has no file %3; its GGUF files: %4")
                       .arg(spec.repo, repo.commit, name, ggufs.join(QStringLiteral(", "))));
        return std::nullopt;
    }
    if (file->sha256.isEmpty()) {
        say(m_err, QStringLiteral("error: the hub states no SHA-256 for %1: nothing to check it against").arg(name));
        return std::nullopt;
    }
    // Each repository its own folder: two repositories may well use one file name.
    const QString folder =
        QDir(modelsDir).absoluteFilePath(QString(spec.repo).replace(QLatin1Char('/'), QStringLiteral("--")));
    // Folders inside the repository are dropped: "sub/m.gguf" of org/name ends up as
    // org--name/m.gguf.
    const QString target = QDir(folder).absoluteFilePath(QFileInfo(name).fileName());
    const ModelExpectation expected{file->size, QString(), file->sha256};
    if (QFileInfo::exists(target)) {
        const ModelVerification v = m_check.verify(target, expected);
        if (v.accepted())
            return target;
        say(m_err, QStringLiteral("error: %1; it is left as it is").arg(v.message));
        return std::nullopt;
    }
    // Comes after the look at the disk, so a verified copy from an earlier run still works with
    // --no-download.
    if (!allowDownload) {
        say(m_err, QStringLiteral("error: %1 is not in %2 and --no-download forbids fetching it").arg(name, folder));
        return std::nullopt;
    }
    FetchPlan plan;
    plan.targetPath = target;
    plan.hubRepo = spec.repo;
    plan.hubFile = name;
    plan.hubRevision = spec.revision;
    if (!download(plan, QStringLiteral("%1 %2 (%3)").arg(spec.repo, name, spec.revision)))
        return std::nullopt;
    return target;
}
