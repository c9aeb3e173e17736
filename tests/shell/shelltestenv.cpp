/*
 * Builds a throwaway installation in a temporary directory and points the process environment at
 * it, so that settings loaded from it stay off the user's own files. The constructor lays out the
 * tree, sets the environment, writes config.ini and only then loads the settings, because the load
 * depends on the other three. The configuration also carries digests for model files that do not
 * exist yet; they are made by the same writer that later creates those files, so the two agree. A
 * fixed benchmark result for the result page is built here as well.
 */
#include "shelltestenv.h"

#include "catalogdigests.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "orchestration/settings.h"

namespace {

// What setModelFile writes: the GGUF magic, then zeros.
void writeStandIn(QIODevice &out, qint64 size)
{
    // A size below four cuts the magic short: 3 gives "GGU" and 0 writes nothing.
    const QByteArray magic = QByteArray("GGUF").left(int(qMin<qint64>(size, 4)));
    out.write(magic);
    // Written in blocks of 64 KiB, the last one cut to what is left: size 100000 leaves 99996
    // zeros after the magic, written as 65536 and then 34460.
    const QByteArray zeros(64 * 1024, '\0');
    for (qint64 left = size - magic.size(); left > 0; left -= zeros.size())
        out.write(zeros.constData(), qMin<qint64>(left, zeros.size()));
}

// The catalogue reads its digests once: a model absent now is described by the stand-in a
// test may write later, so the home page's check accepts that file as the model's.
QByteArray standInDigests(const QString &modelsDir, const ShellTestEnv::Catalog &catalog)
{
    QByteArray lines;
    const struct {
        const char *key, *file;
        qint64 size;
    } models[] = {{"qianwen", "Qwen1_5-7B-Chat-q4_0.gguf", catalog.qianwenSize},
                  {"orionstar", "Orion-14B-Chat-Int4_Q4_K_M.gguf", catalog.orionSize}};
    for (const auto &m : models) {
        if (QFileInfo::exists(modelsDir + QLatin1Char('/') + QLatin1String(m.file)) || m.size <= 0 ||
            m.size > (Q_INT64_C(64) << 20))
            continue;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        writeStandIn(buffer, m.size);
        lines += QByteArray(m.key) + "_sha1=" + QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex() + '\n';
    }
    return lines;
}

} // namespace

// When the temporary directory cannot be made, this returns early: m_valid stays false and the
// environment is untouched, so callers check isValid() first.
ShellTestEnv::ShellTestEnv(const Catalog &catalog)
{
    if (!m_dir.isValid())
        return;
    QDir root(m_dir.path());
    for (const char *d : {"app/assets", "app/models", "app/bin", "appdata", "run"})
        root.mkpath(QLatin1String(d));
    QFile::setPermissions(root.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // These variables belong to the whole process and stay set after this object is gone; with two
    // environments, the one built last decides.
    qputenv("XDG_RUNTIME_DIR", root.filePath(QStringLiteral("run")).toLocal8Bit());
    qputenv("APPDATA", root.filePath(QStringLiteral("appdata")).toLocal8Bit());
    writeConfig(catalog);
    m_settings = Settings::load(programDir());
    m_valid = true;
}

// Works on a copy: the directories stay those of construction, and only config.ini is read again.
Settings ShellTestEnv::settings() const
{
    Settings s = m_settings;
    s.reloadConfig();
    return s;
}

QString ShellTestEnv::modelsDir() const
{
    return programDir() + QStringLiteral("/models");
}

QString ShellTestEnv::configPath() const
{
    return programDir() + QStringLiteral("/assets/config.ini");
}

// The extra text lands at the end of [common], so plain keys join that group and text for another
// group must bring its own header. A file that cannot be opened is left as it was, without a
// report.
void ShellTestEnv::writeConfig(const Catalog &catalog, const QString &extra) const
{
    QFile f(configPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // QSettings notices a rewrite by size and time; within one second only the size
    // tells, so every rewrite grows the file.
    static int revision = 0;
    const QString host = catalog.host.isEmpty() ? QString() : QStringLiteral("host=%1\n").arg(catalog.host);
    // The three numbers fill %1 to %3 one by one; the last call fills %4 to %7 in a single pass,
    // so a percent sign inside the extra text or the host is not taken for a placeholder.
    const QString text =
        QStringLiteral(
            "[catalog]\n%6%7orionstar_size=%1\nqianwen_size=%2\n[common]\ndualmodel=%3\n%4[test]\nrevision=%5\n")
            .arg(catalog.orionSize)
            .arg(catalog.qianwenSize)
            .arg(catalog.dualModel ? 1 : 0)
            .arg(extra, QString(++revision, QLatin1Char('x')), host,
                 QString::fromLatin1(catalogDigests(modelsDir(), false) + standInDigests(modelsDir(), catalog)));
    f.write(text.toUtf8());
}

// Leaves config.ini alone, so the digest in force is the one from the last writeConfig. Size 0
// creates an empty file, and removing a file that is not there is no error.
void ShellTestEnv::setModelFile(const QString &fileName, qint64 size) const
{
    const QString path = modelsDir() + QLatin1Char('/') + fileName;
    if (size < 0) {
        QFile::remove(path);
        return;
    }
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        writeStandIn(f, size);
}

bool ShellTestEnv::installRunner(const QString &stageDir) const
{
    const QString bin = programDir() + QStringLiteral("/bin");
    // The directory has to exist before cp runs: otherwise the first build would be copied as bin
    // itself instead of into it.
    QDir().mkpath(bin);
    // Every CPU build that is staged: on a processor with AVX-512 a run picks that one.
    for (const QString &build : {QStringLiteral("avx2"), QStringLiteral("avx512")}) {
        const QString from = stageDir + QStringLiteral("/bin/") + build;
        // avx2 is required, so its absence makes cp fail and the result false; avx512 is skipped
        // when it is not staged.
        if ((build == QStringLiteral("avx2") || QFileInfo::exists(from)) &&
            QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, bin}) != 0)
            return false;
    }
    // QFile::copy does not overwrite, so a second call for the same environment returns false
    // here.
    return QFile::copy(stageDir + QStringLiteral("/assets/questions.dat"),
                       programDir() + QStringLiteral("/assets/questions.dat"));
}

// The numbers fit together: 6 correct of 8 is the accuracy 0.75, the end lies 125 seconds after
// the start, and the run and its one device carry the same score.
BenchSummary scoredCpuRun()
{
    BenchSummary s;
    s.model = LlmModel::QianWen;
    s.score = 7345;
    s.starttime = 1767200000;
    s.endtime = 1767200125;
    s.cpuName = QStringLiteral("Test CPU");
    s.totalMemory = (Q_INT64_C(32) << 30);
    s.deviceTypes = {DeviceType::CPU};
    DeviceResult r;
    r.started = true;
    r.platform = int(ComputePlat::AVX2);
    r.devicetype = int(DeviceType::CPU);
    r.score = s.score;
    r.speed = 23;
    r.totalmem = (Q_INT64_C(32) << 30);
    r.accuracy = 0.75;
    r.n_choice = 8;
    r.n_correct = 6;
    r.n_valid_questions = 10;
    r.avg_t_load_ms = 812.5;
    r.choice_raw_speed_score = 0.9;
    r.overview_raw_speed_score = 0.5;
    r.raw_load_score = 98461;
    r.phases.n_questions = 10;
    r.phases.gen_tps = 17.25;
    r.phases.prompt_tps = 291.4;
    r.phases.ttft_ms = 143;
    r.phases.load_ms = 810;
    s.deviceResults.insert(DeviceType::CPU, r);
    return s;
}
