#include "reportstore.h"

#include <algorithm>
#include <map>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <pqxx/pqxx>

#include "embeddedfile.h"
#include "jsonlog.h"

using nlohmann::json;

namespace {

// Arbitrary, fixed: the advisory lock that serialises migrations between instances.
constexpr long long kMigrationLock = 0x7a79726570640001LL;

constexpr int kColumns = 28;
constexpr size_t kMaxBatch = 200;

// INSERT of n rows; a repeated key (also within the batch) is skipped and not returned.
std::string insertSql(size_t rows)
{
    std::string sql =
        "INSERT INTO report (report_key, report_id, tid, installation_id, installation_hash, reported_at, started_at,"
        " ended_at, model, qver, score, softver, llama_version,"
        " cpu_platform, cpu_device_name, cpu_score, cpu_speed, cpu_accuracy, cpu_generation_rate, cpu_prompt_rate,"
        " gpu_platform, gpu_device_name, gpu_score, gpu_speed, gpu_accuracy, gpu_generation_rate, gpu_prompt_rate,"
        " payload) VALUES ";
    for (size_t r = 0; r < rows; ++r) {
        sql += r ? ",(" : "(";
        for (int c = 1; c <= kColumns; ++c) {
            const std::string n = "$" + std::to_string(r * kColumns + c);
            if (c > 1)
                sql += ",";
            if (c >= 6 && c <= 8)
                sql += "to_timestamp(" + n + "::double precision)";
            else if (c == kColumns)
                sql += n + "::jsonb";
            else
                sql += n;
        }
        sql += ")";
    }
    return sql + " ON CONFLICT (report_key) DO NOTHING RETURNING report_key, id";
}

// The two device classes read the same query over their own columns; the column
// prefix comes from this table, never from a request.
struct BoardSql {
    std::string entries;
    std::string histogram;
    std::string recent;
};

BoardSql boardSql(const char *p)
{
    const std::string d = std::string(p);
    BoardSql s;
    s.entries = "SELECT " + d + "device_name, max(" + d + "score), percentile_cont(0.5) WITHIN GROUP (ORDER BY " + d +
                "score), count(*), count(DISTINCT installation_hash), max(" + d + "platform)"
                " FROM report WHERE model = $1 AND " +
                d + "score > 0 GROUP BY " + d + "device_name ORDER BY 2 DESC, 1 LIMIT $2";
    s.histogram = "WITH s AS (SELECT " + d + "score AS v FROM report WHERE model = $1 AND " + d +
                  "score > 0), b AS (SELECT min(v) AS lo, max(v) AS hi FROM s)"
                  " SELECT b.lo, b.hi, width_bucket(s.v::float8, b.lo::float8, b.hi::float8 + 1, $2), count(*) FROM s, b"
                  " GROUP BY b.lo, b.hi, 3 ORDER BY 3";
    s.recent = "SELECT installation_hash, " + d + "device_name, " + d + "score, " + d +
               "platform, extract(epoch FROM reported_at)::bigint, extract(epoch FROM received_at)::bigint FROM report WHERE model = $1 AND " + d +
               "score > 0 ORDER BY received_at DESC, id DESC LIMIT 10";
    return s;
}

const BoardSql &boardFor(DeviceClass device)
{
    static const BoardSql cpu = boardSql("cpu_");
    static const BoardSql gpu = boardSql("gpu_");
    return device == DeviceClass::Cpu ? cpu : gpu;
}

const char kMachineSql[] =
    "SELECT extract(epoch FROM started_at)::bigint, extract(epoch FROM reported_at)::bigint, model, score, softver,"
    " cpu_platform, cpu_device_name, cpu_score, cpu_speed, cpu_accuracy, cpu_generation_rate, cpu_prompt_rate,"
    " gpu_platform, gpu_device_name, gpu_score, gpu_speed, gpu_accuracy, gpu_generation_rate, gpu_prompt_rate"
    " FROM report WHERE installation_hash = $1 ORDER BY started_at DESC, id DESC LIMIT $2 OFFSET $3";
const char kMachineCountSql[] = "SELECT count(*) FROM report WHERE installation_hash = $1";
// What the newest run says of the machine itself.
const char kMachineHardwareSql[] =
    "SELECT payload->>'memorysize', payload->>'osversion', payload->>'computer', payload->>'mainboard',"
    " payload->>'cpuname', payload->>'gpuname', softver, llama_version"
    " FROM report WHERE installation_hash = $1 ORDER BY started_at DESC, id DESC LIMIT 1";

// SQLSTATE classes of a row the database will never take: data exceptions (22), integrity
// violations (23) and program limits such as an index entry over its size (54).
bool refusedForData(const std::string &state)
{
    return state.rfind("22", 0) == 0 || state.rfind("23", 0) == 0 || state.rfind("54", 0) == 0;
}

constexpr int kHistogramBins = 12;

// Bound values as text, nullptr for SQL NULL; the pointers stay valid while values lives.
class Params {
public:
    void add(std::optional<std::string> v) { m_values.push_back(std::move(v)); }
    void add(const std::string &v) { m_values.emplace_back(v); }
    void add(long long v) { m_values.emplace_back(std::to_string(v)); }
    void add(std::optional<double> v)
    {
        if (!v) {
            m_values.emplace_back(std::nullopt);
            return;
        }
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", *v);
        m_values.emplace_back(std::string(text));
    }
    const std::vector<const char *> &pointers()
    {
        m_pointers.clear();
        for (const auto &v : m_values)
            m_pointers.push_back(v ? v->c_str() : nullptr);
        return m_pointers;
    }

private:
    std::vector<std::optional<std::string>> m_values;
    std::vector<const char *> m_pointers;
};

void addDevice(Params &p, const std::optional<DeviceFigures> &d)
{
    if (!d) {
        for (int i = 0; i < 7; ++i)
            p.add(std::optional<std::string>());
        return;
    }
    p.add(d->platform);
    p.add(d->deviceName);
    p.add(static_cast<long long>(d->score));
    p.add(static_cast<long long>(d->speed));
    p.add(std::optional<double>(d->accuracy));
    p.add(d->generationRate);
    p.add(d->promptRate);
}

json field(const pqxx::field &f)
{
    if (f.is_null())
        return nullptr;
    return f.as<std::string>();
}

json numberField(const pqxx::field &f)
{
    if (f.is_null())
        return nullptr;
    return f.as<double>();
}

json deviceJson(const pqxx::row &row, int first)
{
    if (row[first + 1].is_null())
        return nullptr;
    return {{"platform", field(row[first])},
            {"device_name", field(row[first + 1])},
            {"score", row[first + 2].is_null() ? json(nullptr) : json(row[first + 2].as<long long>())},
            {"speed", row[first + 3].is_null() ? json(nullptr) : json(row[first + 3].as<long long>())},
            {"accuracy", numberField(row[first + 4])},
            {"generation_rate", numberField(row[first + 5])},
            {"prompt_rate", numberField(row[first + 6])}};
}

struct Migration {
    int version;
    std::string name;
    std::string sql;
};

std::vector<Migration> embeddedMigrations()
{
    std::vector<Migration> list;
    for (const EmbeddedFile &f : migrationFiles()) {
        const std::string name = f.name;
        const size_t us = name.find('_');
        int version = 0;
        try {
            version = std::stoi(name.substr(0, us));
        } catch (const std::exception &) {
            version = 0;
        }
        if (us == std::string::npos || version <= 0)
            throw std::runtime_error("migration file name is not NNNN_name.sql: " + name);
        list.push_back({version, name, std::string(f.text())});
    }
    std::sort(list.begin(), list.end(), [](const Migration &a, const Migration &b) { return a.version < b.version; });
    for (size_t i = 1; i < list.size(); ++i)
        if (list[i].version == list[i - 1].version)
            throw std::runtime_error("two migrations share version " + std::to_string(list[i].version));
    return list;
}

}  // namespace

std::string installationHash(const std::string &hashKey, const std::string &installationId)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), hashKey.data(), static_cast<int>(hashKey.size()),
         reinterpret_cast<const unsigned char *>(installationId.data()), installationId.size(), digest, &length);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < 16 && i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0x0f];
    }
    return hex;
}

// A connection taken from the pool; one that failed is not given back.
class ReportStore::Lease {
public:
    explicit Lease(ReportStore &store) : m_store(store), m_connection(store.acquire()) {}
    ~Lease()
    {
        if (m_connection && !m_failed)
            m_store.release(std::move(m_connection));
    }
    pqxx::connection &operator*() { return *m_connection; }
    void fail() { m_failed = true; }

private:
    ReportStore &m_store;
    std::unique_ptr<pqxx::connection> m_connection;
    bool m_failed = false;
};

template <class F> auto ReportStore::withConnection(F &&f)
{
    Lease lease(*this);
    try {
        return f(*lease);
    } catch (const pqxx::broken_connection &e) {
        lease.fail();
        throw StoreUnavailable(e.what());
    } catch (const pqxx::sql_error &e) {
        lease.fail();
        throw StoreUnavailable(std::string("the database refused the statement: ") + e.what());
    }
}

ReportStore::ReportStore(std::string databaseUrl, int writers, ReadSettings reads)
    : m_url(std::move(databaseUrl)), m_readSettings(reads)
{
    for (int i = 0; i < std::max(1, writers); ++i)
        m_writers.emplace_back([this] { writerLoop(); });
    for (int i = 0; i < std::max(1, reads.threads); ++i)
        m_readers.emplace_back([this] { readerLoop(); });
}

ReportStore::~ReportStore() { stop(); }

void ReportStore::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopping = true;
    }
    m_queueReady.notify_all();
    for (std::thread &t : m_writers)
        if (t.joinable())
            t.join();
    {
        std::lock_guard<std::mutex> lock(m_readMutex);
        m_readStopping = true;
    }
    m_readReady.notify_all();
    for (std::thread &t : m_readers)
        if (t.joinable())
            t.join();
}

size_t ReportStore::queuedInserts()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

void ReportStore::readAsync(std::function<json(pqxx::connection &)> query, ReadDone done)
{
    {
        std::lock_guard<std::mutex> lock(m_readMutex);
        if (!m_readStopping && m_reads.size() < static_cast<size_t>(std::max(1, m_readSettings.queueLimit))) {
            m_reads.push_back({std::move(query), std::move(done)});
            m_readReady.notify_one();
            return;
        }
    }
    done(std::nullopt, "too many page queries waiting", true);
}

void ReportStore::readerLoop()
{
    // Each reader keeps a connection of its own: a page query never takes one a writer or
    // a health check is waiting for.
    std::unique_ptr<pqxx::connection> connection;
    std::unique_lock<std::mutex> lock(m_readMutex);
    for (;;) {
        m_readReady.wait(lock, [this] { return m_readStopping || !m_reads.empty(); });
        if (m_reads.empty())
            return;
        ReadJob job = std::move(m_reads.front());
        m_reads.pop_front();
        lock.unlock();
        std::optional<json> result;
        std::string error;
        try {
            if (!connection || !connection->is_open()) {
                connection.reset();
                auto c = std::make_unique<pqxx::connection>(m_url);
                pqxx::nontransaction tx(*c);
                // A number from the settings, never from a request.
                tx.exec("SET statement_timeout = " + std::to_string(std::max(1, m_readSettings.statementTimeoutMs)));
                tx.commit();
                connection = std::move(c);
            }
            result = job.query(*connection);
        } catch (const pqxx::sql_error &e) {
            // A timed-out or refused query leaves the connection usable.
            error = std::string("the database refused the query: ") + e.what();
        } catch (const std::exception &e) {
            connection.reset();
            error = std::string("the database is not available: ") + e.what();
        }
        job.done(std::move(result), error, false);
        lock.lock();
    }
}

void ReportStore::writerLoop()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    for (;;) {
        m_queueReady.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // Reports still waiting at shutdown are written before the writer ends.
        if (m_queue.empty())
            return;
        std::vector<std::unique_ptr<Pending>> batch;
        while (!m_queue.empty() && batch.size() < kMaxBatch) {
            batch.push_back(std::move(m_queue.front()));
            m_queue.pop_front();
        }
        lock.unlock();
        writeBatch(batch);
        lock.lock();
    }
}

void ReportStore::writeBatch(std::vector<std::unique_ptr<Pending>> &batch)
{
    Params p;
    for (const auto &pending : batch) {
        const ReportRecord &r = pending->record;
        p.add(r.reportKey);
        p.add(r.reportId);
        p.add(r.tid);
        p.add(r.installationId);
        p.add(pending->hash);
        p.add(static_cast<long long>(r.reportTime));
        p.add(static_cast<long long>(r.startTime));
        p.add(static_cast<long long>(r.endTime));
        p.add(static_cast<long long>(r.model));
        p.add(r.qver);
        p.add(static_cast<long long>(r.score));
        p.add(r.softver);
        p.add(r.llamaVersion);
        addDevice(p, r.cpu);
        addDevice(p, r.gpu);
        p.add(r.payloadJson);
    }
    std::map<std::string, long long> stored;
    std::string error;
    std::string state;  // SQLSTATE when the statement itself was refused
    try {
        Lease lease(*this);
        try {
            // One statement in autocommit: all rows are whole and durable before any reply.
            pqxx::nontransaction tx(*lease);
            const pqxx::result res =
                tx.exec_params(insertSql(batch.size()), pqxx::prepare::make_dynamic_params(p.pointers()));
            for (const auto &row : res)
                stored[row[0].as<std::string>()] = row[1].as<long long>();
        } catch (const pqxx::sql_error &e) {
            // The connection is sound; the statement was refused (one row's data, or the database's state).
            error = std::string("the database refused the statement: ") + e.what();
            state = e.sqlstate();
            if (state.empty())
                state = "?";
        } catch (const pqxx::broken_connection &e) {
            lease.fail();
            error = e.what();
        }
    } catch (const std::exception &e) {
        error = e.what();
    }
    if (!state.empty() && batch.size() > 1) {
        // One row must not fail the others: each is written and answered for itself.
        writeRows(batch);
        return;
    }
    const bool refused = !state.empty() && refusedForData(state);
    for (const auto &pending : batch) {
        if (!error.empty()) {
            pending->done(std::nullopt, error, refused);
            continue;
        }
        StoreOutcome out;
        const auto it = stored.find(pending->record.reportKey);
        if (it == stored.end()) {
            out.duplicate = true;
        } else {
            out.id = it->second;
            stored.erase(it);  // a second post of the key in this batch is the repeat
        }
        pending->done(out, std::string(), false);
    }
}

void ReportStore::writeRows(std::vector<std::unique_ptr<Pending>> &batch)
{
    for (auto &pending : batch) {
        std::vector<std::unique_ptr<Pending>> one;
        one.push_back(std::move(pending));
        writeBatch(one);
    }
}

std::unique_ptr<pqxx::connection> ReportStore::acquire()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_idle.empty()) {
            auto c = std::move(m_idle.back());
            m_idle.pop_back();
            return c;
        }
    }
    try {
        return std::make_unique<pqxx::connection>(m_url);
    } catch (const std::exception &e) {
        // libpq's message names host and database, never the password.
        throw StoreUnavailable(std::string("cannot connect to the database: ") + e.what());
    }
}

void ReportStore::release(std::unique_ptr<pqxx::connection> c)
{
    if (!c->is_open())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_idle.push_back(std::move(c));
}

std::vector<int> ReportStore::migrate()
{
    const std::vector<Migration> migrations = embeddedMigrations();
    return withConnection([&](pqxx::connection &c) {
        std::vector<int> applied;
        pqxx::work w(c);
        w.exec_params("SELECT pg_advisory_xact_lock($1)", kMigrationLock);
        w.exec("CREATE TABLE IF NOT EXISTS schema_migration (version integer PRIMARY KEY, name text NOT NULL,"
               " applied_at timestamptz NOT NULL DEFAULT now())");
        std::map<int, std::string> done;
        for (const auto &row : w.exec("SELECT version, name FROM schema_migration"))
            done[row[0].as<int>()] = row[1].as<std::string>();
        for (const Migration &m : migrations) {
            if (done.count(m.version))
                continue;
            w.exec(m.sql);
            w.exec_params("INSERT INTO schema_migration (version, name) VALUES ($1, $2)", m.version, m.name);
            applied.push_back(m.version);
        }
        w.commit();
        return applied;
    });
}

void ReportStore::insertAsync(ReportRecord record, std::string hash, InsertDone done)
{
    auto pending = std::make_unique<Pending>(Pending{std::move(record), std::move(hash), std::move(done)});
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (!m_stopping) {
            m_queue.push_back(std::move(pending));
            m_queueReady.notify_one();
            return;
        }
    }
    pending->done(std::nullopt, "the service is stopping", false);
}

bool ReportStore::ping()
{
    try {
        return withConnection([](pqxx::connection &c) {
            pqxx::nontransaction tx(c);
            tx.exec("SELECT 1");
            return true;
        });
    } catch (const std::exception &) {
        return false;
    }
}

void ReportStore::leaderboard(int model, DeviceClass device, int limit, ReadDone done)
{
    const BoardSql &sql = boardFor(device);
    readAsync(
        [&sql, model, limit](pqxx::connection &c) -> json {
            pqxx::read_transaction tx(c);
            json entries = json::array();
            for (const auto &row : tx.exec_params(sql.entries, model, limit))
                entries.push_back({{"device_name", row[0].as<std::string>()},
                                   {"best_score", row[1].as<long long>()},
                                   {"median_score", row[2].as<double>()},
                                   {"count", row[3].as<long long>()},
                                   {"machines", row[4].as<long long>()},
                                   {"platform", field(row[5])}});
            json bins = json::array();
            long long lo = 0;
            long long hi = 0;
            std::vector<long long> counts(kHistogramBins, 0);
            bool any = false;
            for (const auto &row : tx.exec_params(sql.histogram, model, kHistogramBins)) {
                lo = row[0].as<long long>();
                hi = row[1].as<long long>();
                const int bucket = row[2].as<int>();
                if (bucket >= 1 && bucket <= kHistogramBins)
                    counts[bucket - 1] += row[3].as<long long>();
                any = true;
            }
            if (any) {
                const double width = (static_cast<double>(hi) + 1 - static_cast<double>(lo)) / kHistogramBins;
                for (int i = 0; i < kHistogramBins; ++i)
                    bins.push_back({{"from", lo + width * i}, {"to", lo + width * (i + 1)}, {"count", counts[i]}});
            }
            json recent = json::array();
            for (const auto &row : tx.exec_params(sql.recent, model))
                recent.push_back({{"machine", row[0].as<std::string>()},
                                  {"device_name", row[1].as<std::string>()},
                                  {"score", row[2].as<long long>()},
                                  {"platform", field(row[3])},
                                  {"reported_at", row[4].as<long long>()},
                                  {"received_at", row[5].as<long long>()}});
            json models = json::array();
            for (const auto &row : tx.exec("SELECT DISTINCT model FROM report ORDER BY model"))
                models.push_back(row[0].as<int>());
            return {{"entries", entries}, {"histogram", bins}, {"recent", recent}, {"models", models}};
        },
        std::move(done));
}

void ReportStore::machine(const std::string &hash, int limit, int offset, ReadDone done)
{
    readAsync(
        [hash, limit, offset](pqxx::connection &c) -> json {
            pqxx::read_transaction tx(c);
            json runs = json::array();
            for (const auto &row : tx.exec_params(kMachineSql, hash, limit, offset))
                runs.push_back({{"started_at", row[0].as<long long>()},
                                {"reported_at", row[1].as<long long>()},
                                {"model", row[2].as<int>()},
                                {"score", row[3].as<long long>()},
                                {"softver", row[4].as<std::string>()},
                                {"cpu", deviceJson(row, 5)},
                                {"gpu", deviceJson(row, 12)}});
            const long long total = tx.exec_params1(kMachineCountSql, hash)[0].as<long long>();
            json hardware = nullptr;
            for (const auto &row : tx.exec_params(kMachineHardwareSql, hash))
                hardware = {{"memory", field(row[0])},      {"os", field(row[1])},     {"computer", field(row[2])},
                            {"mainboard", field(row[3])},   {"cpu", field(row[4])},    {"gpu", field(row[5])},
                            {"softver", field(row[6])},     {"runtime", field(row[7])}};
            return {{"runs", runs}, {"total", total}, {"offset", offset}, {"limit", limit}, {"hardware", hardware}};
        },
        std::move(done));
}
