/*
 * Works out what a GGUF file on disk is, from the header that a runner process prints as JSON and
 * from the file's digest, and matches digests with catalogue models. inspectModelFile() joins the
 * two into an identity, and inspectCatalogModelFile() adapts that identity for a file in the
 * models folder. linkFromStores() goes the other way: it starts from a catalogue model and looks
 * for a store file with the right digest to link to. Nothing is kept between calls here, and
 * failures come back as text for the user.
 */
#include "services/modelinspect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "orchestration/childprocess.h"
#include "orchestration/plat.h"
#include "services/logcategories.h"

namespace {
// A header and its tensor list are a few megabytes at most; the line printed is far less.
constexpr qsizetype kMaxInfoBytes = 64 * 1024;
constexpr int kStartMs = 10000;
constexpr int kPollMs = 100;
} // namespace

QString modelInfoRunner(const QString &binDir)
{
    const QDir bin(binDir);
    // These two are tried ahead of the platform table's order, and the contains() test below keeps
    // them from being tried twice. The first path that is an executable file wins.
    QStringList order{QStringLiteral("avx2/tokenmill"), QStringLiteral("avx512/tokenmill")};
    for (const PlatformEntry &e : platformTable())
        if (!order.contains(e.runnerPath))
            order << e.runnerPath;
    for (const QString &relative : order) {
        const QFileInfo runner(bin.absoluteFilePath(relative));
        if (runner.isFile() && runner.isExecutable())
            return runner.absoluteFilePath();
    }
    // readModelHeader() turns the empty path into a message of its own.
    return QString();
}

std::optional<ModelHeader> readModelHeader(const QString &runnerPath, const QString &modelPath, QString *error,
                                           int timeoutMs)
{
    // error must not be null: each failure writes to it without a test. Success leaves it as it
    // was.
    if (runnerPath.isEmpty()) {
        *error = QStringLiteral("no runner build is installed to read the model header of %1").arg(modelPath);
        return std::nullopt;
    }
    ChildProcess child(lcModels());
    // What the runner writes to its error stream is thrown away, so the output parsed below is its
    // standard output alone.
    child.process().setStandardErrorFile(QProcess::nullDevice());
    child.captureOutput(kMaxInfoBytes);
    // The path is one argument of its own: no shell ever sees it.
    if (!child.start(runnerPath, {QStringLiteral("--model-info"), modelPath}, kStartMs) ||
        !child.finish(timeoutMs, kPollMs)) {
        *error = QStringLiteral("the runner could not read the model header of %1").arg(modelPath);
        return std::nullopt;
    }
    // Parsed before the exit is looked at, but used only if the process ended normally with code 0
    // and printed a JSON object.
    const QJsonDocument doc = QJsonDocument::fromJson(child.output().trimmed());
    if (child.process().exitStatus() != QProcess::NormalExit || child.process().exitCode() != 0 || !doc.isObject()) {
        *error = QStringLiteral("%1 has no GGUF header llama.cpp can read").arg(modelPath);
        return std::nullopt;
    }
    return ModelHeader::fromJson(doc.object());
}

ModelInspection inspectModelFile(const ModelCheck &check, const QString &runnerPath, const QString &path,
                                 const QString &foundIn, const QString &claimedSha256, const std::atomic_bool *stop,
                                 ModelCheck::Progress progress)
{
    ModelInspection result;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        result.error = QStringLiteral("%1: no such file").arg(path);
        return result;
    }
    // The tests run from cheap to dear: this one comes before a process is started, and the
    // digest, which may read the whole file, comes last.
    if (!ModelCheck::isGguf(path)) {
        result.error = QStringLiteral("%1 is not a GGUF model file").arg(path);
        return result;
    }
    QString error;
    // An absolute path never begins with a dash, so the runner cannot take a file name for an
    // option. The time limit is the default, 30 seconds.
    const std::optional<ModelHeader> header = readModelHeader(runnerPath, info.absoluteFilePath(), &error);
    if (!header) {
        result.error = error;
        return result;
    }
    // The check remembers a file under its own name, so a link (a hub snapshot, a model linked
    // in place) and its file are read once between them.
    const std::optional<ModelDigest> digest = check.digestOf(info.canonicalFilePath(), stop, std::move(progress));
    if (!digest) {
        // Without a stop flag nobody can have stopped the check, so a missing digest then means a
        // read failure.
        result.error = stop && stop->load() ? QStringLiteral("the check of %1 was stopped").arg(path)
                                            : QStringLiteral("%1 cannot be read to its end").arg(path);
        return result;
    }
    // An exact text comparison, so both sides need the same letter case; the store scan passes on
    // lower-case hex only. An empty claim skips the test.
    if (!claimedSha256.isEmpty() && digest->sha256 != claimedSha256) {
        result.error = QStringLiteral("%1 is damaged: its SHA-256 is %2, not the %3 its store names it by")
                           .arg(path, digest->sha256, claimedSha256);
        return result;
    }
    ModelIdentity m;
    // The path as the caller named it, with links left in, although the digest was taken from the
    // file behind them.
    m.path = info.absoluteFilePath();
    m.fileName = info.fileName();
    m.size = digest->size;
    m.sha256 = digest->sha256;
    m.sha1 = digest->sha1;
    m.header = *header;
    m.custom = true;
    m.foundIn = foundIn;
    result.identity = m;
    return result;
}

ModelInspection inspectCatalogModelFile(const ModelCheck &check, const QString &runnerPath, const QString &path,
                                        const std::atomic_bool *stop)
{
    ModelInspection seen = inspectModelFile(check, runnerPath, path, QStringLiteral("models folder"), QString(), stop);
    // On failure there is no identity to change, and the error goes back as it is.
    if (seen.identity) {
        seen.identity->custom = false;
        seen.identity->path.clear();
    }
    return seen;
}

std::optional<LlmModel> catalogueModelOf(const ModelDigest &digest, const QList<ModelInfo> &catalogue)
{
    for (const ModelInfo &m : catalogue) {
        // Lower case, because the digests are compared as text. The SHA-256 is left empty here, so
        // in effect size and SHA-1 decide.
        const ModelExpectation expected{m.fileSize, m.sha1.toLower(), QString()};
        if (expected.sha1.isEmpty() && expected.sha256.isEmpty())
            continue;
        if (digest.size != expected.size)
            continue;
        // An empty expected digest counts as a match, which is why an entry with none at all has
        // to be skipped above.
        if ((expected.sha1.isEmpty() || expected.sha1 == digest.sha1) &&
            (expected.sha256.isEmpty() || expected.sha256 == digest.sha256))
            return m.model;
    }
    return std::nullopt;
}

std::optional<FoundModel> linkFromStores(const ModelInfo &model, const QList<FoundModel> &found,
                                         const ModelCheck &check, QString *message, const std::atomic_bool *stop)
{
    const QFileInfo local(model.localPath);
    // Whatever lies at the model's place (a file, even a wrong one, or a link) is the user's or
    // the download's: it is left alone. A link whose file has gone is no one's.
    if (local.exists()) {
        *message = QStringLiteral("%1 is already in place").arg(model.localPath);
        return std::nullopt;
    }
    QStringList refused;
    for (const FoundModel &f : found) {
        // For a model of 1000 bytes, a store file of 1001 is passed over without being read.
        if (f.size != model.fileSize)
            continue;
        const std::optional<ModelDigest> digest = check.digestOf(f.target, stop);
        // A file that cannot be read, or a check that was stopped, is passed over without a word
        // in the message.
        if (!digest)
            continue;
        if (!f.claimedSha256.isEmpty() && digest->sha256 != f.claimedSha256) {
            // A damaged copy does not end the search, since another store may hold a good one.
            // These texts are reported only if none does.
            refused << QStringLiteral("%1 (%2) is damaged: its SHA-256 is %3, not %4")
                           .arg(f.label, f.storeName(), digest->sha256, f.claimedSha256);
            continue;
        }
        // A catalogue of this one model: any other file gives nothing, which is unequal to
        // model.model. A model without a configured digest is therefore never linked.
        if (catalogueModelOf(*digest, {model}) != model.model)
            continue;
        // Since exists() was false above, a link here points to nothing. It has to go first, as
        // QFile::link() does not replace what is there.
        if (local.isSymLink())
            QFile::remove(model.localPath);
        // The result is not looked at: if the folder cannot be made, the link below fails and says
        // so.
        QDir().mkpath(local.absolutePath());
        if (!QFile::link(f.target, model.localPath)) {
            *message = QStringLiteral("cannot link %1 to %2").arg(model.localPath, f.target);
            return std::nullopt;
        }
        *message = QStringLiteral("%1 is used from %2 (%3), linked, not copied").arg(model.fileName, f.target, f.storeName());
        qCDebug(lcModels).noquote() << "[models]" << *message;
        return f;
    }
    *message = refused.isEmpty() ? QStringLiteral("no store keeps %1").arg(model.fileName) : refused.join(QLatin1String("; "));
    return std::nullopt;
}
