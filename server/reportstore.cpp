/*
 * Stores benchmark reports in PostgreSQL and answers queries over them. Reports wait in a queue
 * that writer threads empty in batches; page queries wait in a second, bounded queue served by
 * reader threads with their own connections. Each new row also leaves an entry in summary_pending,
 * from which the upkeep thread holds back outlying runs and recomputes first machine_device, then
 * device_summary, the tables behind the boards. Callbacks run on the worker threads, or on the
 * caller's thread when a job is not accepted. Writers, migrations, health checks and moderation
 * share a pool of connections handed out through Lease.
 */
#include "reportstore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <pqxx/pqxx>

#include "embeddedfile.h"
#include "jsonlog.h"

using nlohmann::json;

namespace {

// Arbitrary, fixed: the advisory lock that serialises migrations between instances.
constexpr long long kMigrationLock = 0x7a79726570640001LL;

// 13 columns for the report itself, 7 for the CPU, 7 for the GPU and 4 for model file, payload and
// workloads. The type table, the column lists in insertSql and the order of the add calls in
// writeBatch must all change together with it.
constexpr int kColumns = 31;
// Each row binds 31 values, so a full batch binds 200 * 31 = 6200, well below the 65535 parameters
// PostgreSQL accepts in one statement. More columns or larger batches count against that limit.
constexpr size_t kMaxBatch = 200;

// The bound type of each column, in insertSql's order.
const char *const kColumnTypes[kColumns] = {
    "text",   "text",   "text",   "text",   "text",   "double precision", "double precision", "double precision",
    "integer", "text",  "integer", "text",  "text",   "text",   "text",   "integer", "integer", "double precision",
    "double precision", "double precision", "text", "text", "integer", "integer", "double precision",
    "double precision", "double precision", "text",   "text",   "jsonb",  "jsonb"};

// INSERT of n rows; a key already stored (also earlier in the batch) is skipped and not
// returned. The key goes into report_key first: its primary key is what makes a resend a
// repeat across all months of the partitioned table.
std::string insertSql(size_t rows)
{
    // Builds the VALUES list first, one parenthesised group of numbered parameters per row. Only
    // the row count shapes the text; the report's data reaches the database as bound values.
    std::string values;
    for (size_t r = 0; r < rows; ++r) {
        values += r ? ",(" : "(";
        for (int c = 1; c <= kColumns; ++c) {
            if (c > 1)
                values += ",";
            // Numbers run on from row to row: the second row (r = 1) starts at 1 * 31 + 1, so its
            // first value is $32::text. The cast is needed because PostgreSQL would otherwise take
            // parameters in a VALUES list as text, which to_timestamp and the numeric columns
            // don't accept.
            values += "$" + std::to_string(r * kColumns + c) + "::" + kColumnTypes[c - 1];
        }
        values += ")";
    }
    // The parts run as one statement: k claims the keys not stored yet, ins joins on k so that
    // only rows with a claimed key are inserted, and pending queues their ids. Two rows with one
    // key both match the join, so DISTINCT ON lets just one through; a key that was already stored
    // is missing from the result, which writeBatch reads as a duplicate.
    return "WITH v (report_key, report_id, tid, installation_id, installation_hash, reported_at, started_at,"
           " ended_at, model, qver, score, softver, llama_version,"
           " cpu_platform, cpu_device_name, cpu_score, cpu_speed, cpu_accuracy, cpu_generation_rate, cpu_prompt_rate,"
           " gpu_platform, gpu_device_name, gpu_score, gpu_speed, gpu_accuracy, gpu_generation_rate, gpu_prompt_rate,"
           " model_sha256, model_name, payload, workloads) AS (VALUES " +
           values +
           "), k AS (INSERT INTO report_key (report_key) SELECT report_key FROM v ON CONFLICT DO NOTHING"
           " RETURNING report_key),"
           " ins AS (INSERT INTO report (report_key, report_id, tid, installation_id, installation_hash, reported_at,"
           " started_at, ended_at, model, qver, score, softver, llama_version,"
           " cpu_platform, cpu_device_name, cpu_score, cpu_speed, cpu_accuracy, cpu_generation_rate, cpu_prompt_rate,"
           " gpu_platform, gpu_device_name, gpu_score, gpu_speed, gpu_accuracy, gpu_generation_rate, gpu_prompt_rate,"
           " model_sha256, model_name, payload, workloads) SELECT DISTINCT ON (v.report_key) v.report_key, v.report_id, v.tid, v.installation_id,"
           " v.installation_hash, to_timestamp(v.reported_at), to_timestamp(v.started_at), to_timestamp(v.ended_at),"
           " v.model, v.qver, v.score, v.softver, v.llama_version, v.cpu_platform, v.cpu_device_name, v.cpu_score,"
           " v.cpu_speed, v.cpu_accuracy, v.cpu_generation_rate, v.cpu_prompt_rate, v.gpu_platform, v.gpu_device_name,"
           " v.gpu_score, v.gpu_speed, v.gpu_accuracy, v.gpu_generation_rate, v.gpu_prompt_rate, v.model_sha256, v.model_name, v.payload,"
           " v.workloads"
           " FROM v JOIN k USING (report_key) RETURNING report_key, id),"
           // The summary upkeep learns of each new row from the same statement, so none is missed.
           " pending AS (INSERT INTO summary_pending (report_id) SELECT id FROM ins)"
           " SELECT report_key, id FROM ins";
}

// The two device classes read the same queries over their own columns; the column
// prefix comes from this table, never from a request.
struct ClassSql {
    // The latest ten runs of one catalogue model that have a score on this device, without held
    // runs and hidden machines. The column order is the one recentRuns reads.
    std::string recent;
    std::string customRecent;  // one model file of a user's choice
    std::string machineMedians;  // one machine's medians of one device, runs not held
    std::string machineFileMedians;  // the same for one model file of a user's choice
};

// The prefix is pasted into the SQL text, so "cpu_" gives cpu_device_name, cpu_score and so on. It
// must stay a constant of this file, since column names cannot be bound as parameters.
ClassSql classSql(const char *p)
{
    const std::string d = std::string(p);
    ClassSql s;
    s.recent = "SELECT installation_hash, " + d + "device_name, " + d + "score, " + d +
               "platform, extract(epoch FROM reported_at)::bigint, extract(epoch FROM received_at)::bigint"
               " FROM report WHERE model = $1 AND " + d + "score > 0 AND NOT held"
               " AND installation_hash NOT IN (SELECT installation_hash FROM hidden_machine)"
               " ORDER BY received_at DESC, id DESC LIMIT 10";
    // Model 2 is the number shared by all model files of a user's choice; the file's digest tells
    // them apart, so it takes the place of the model number as $1.
    const std::string custom = " FROM report WHERE model = 2 AND model_sha256 = $1 AND " + d +
                               "score > 0 AND NOT held AND installation_hash NOT IN (SELECT installation_hash FROM"
                               " hidden_machine)";
    s.customRecent = "SELECT installation_hash, " + d + "device_name, " + d + "score, " + d +
                     "platform, extract(epoch FROM reported_at)::bigint, extract(epoch FROM received_at)::bigint" +
                     custom + " ORDER BY received_at DESC, id DESC LIMIT 10";
    // An aggregate without GROUP BY gives one row even when no run matches. The count is then 0
    // and the medians are NULL, so summariseMachine checks the count before it reads them.
    s.machineMedians = "SELECT count(*), percentile_cont(0.5) WITHIN GROUP (ORDER BY " + d +
                       "score), percentile_cont(0.5) WITHIN GROUP (ORDER BY " + d +
                       "generation_rate), percentile_cont(0.5) WITHIN GROUP (ORDER BY " + d +
                       "prompt_rate), max(" + d + "platform) FROM report WHERE installation_hash = $1 AND model = $2 AND " +
                       d + "device_name = $3 AND " + d + "score > 0 AND NOT held";
    // Works by appending one more condition, so machineMedians has to end inside its WHERE clause.
    // An ORDER BY or LIMIT added there would break this query.
    s.machineFileMedians = s.machineMedians + " AND model_sha256 = $4";
    return s;
}

// The statics are built once, on first use, and live until the program ends. That lets leaderboard
// capture a reference to one in a query that runs later on a reader thread.
const ClassSql &sqlFor(int deviceClass)
{
    static const ClassSql cpu = classSql("cpu_");
    static const ClassSql gpu = classSql("gpu_");
    return deviceClass == 0 ? cpu : gpu;
}

// The board's order, by a name a request may give; the SQL comes from this table only.
struct BoardOrder {
    const char *name;
    const char *sql;
};
// The first entry is the order used when a request names none of these. Each order ends in or
// contains device_name, which is unique within one board, so ties fall the same way on every page
// and LIMIT with OFFSET doesn't repeat or skip a device among equals.
const BoardOrder kBoardOrders[] = {
    {"median", "median_score DESC, device_name"},
    {"best", "best_score DESC NULLS LAST, median_score DESC, device_name"},
    {"machines", "machines DESC, median_score DESC, device_name"},
    {"runs", "runs DESC, median_score DESC, device_name"},
    {"generation", "median_generation DESC NULLS LAST, median_score DESC, device_name"},
    {"prompt", "median_prompt DESC NULLS LAST, median_score DESC, device_name"},
    {"name", "device_name, median_score DESC"},
};

// One device's figures over its machines, each machine counting once whatever its number of runs.
// The best score takes only machines with at least 3 runs, so it is NULL until one has them; that
// is why the board orders it NULLS LAST. summariseDevice reads these columns by position.
const char kDeviceSummarySql[] =
    "SELECT count(*), sum(runs), percentile_cont(0.5) WITHIN GROUP (ORDER BY median_score),"
    " max(median_score) FILTER (WHERE runs >= 3), percentile_cont(0.5) WITHIN GROUP (ORDER BY median_generation),"
    " percentile_cont(0.5) WITHIN GROUP (ORDER BY median_prompt), max(platform)"
    " FROM machine_device WHERE model = $1 AND device_class = $2 AND device_name = $3 AND model_sha256 = $4"
    " AND NOT hidden";

// Columns 5 to 11 are the CPU's and 12 to 18 the GPU's, both in the order deviceJson expects;
// workloads is 19. Held runs are not filtered out here, so a machine's own page lists them too.
const char kMachineSql[] =
    "SELECT extract(epoch FROM started_at)::bigint, extract(epoch FROM reported_at)::bigint, model, score, softver,"
    " cpu_platform, cpu_device_name, cpu_score, cpu_speed, cpu_accuracy, cpu_generation_rate, cpu_prompt_rate,"
    " gpu_platform, gpu_device_name, gpu_score, gpu_speed, gpu_accuracy, gpu_generation_rate, gpu_prompt_rate,"
    " workloads::text"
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
    // Compares the two-character class at the start of the SQLSTATE: 23502 counts as the row's
    // fault, while 57014, a cancelled statement, does not. The writer passes the answer on so that
    // the caller can tell a bad report from a database in trouble.
    return state.rfind("22", 0) == 0 || state.rfind("23", 0) == 0 || state.rfind("54", 0) == 0;
}

// Used both as the bucket count given to width_bucket and as the size of the array the counts go
// into, so the two cannot drift apart.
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
        // 17 significant digits are enough for a double to come back from text as exactly the same
        // value.
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", *v);
        m_values.emplace_back(std::string(text));
    }
    // Call this after the last add. A later add may grow the vector and move the strings, and a
    // short string keeps its characters inside itself, so pointers taken before would dangle.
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

// Adds exactly seven values whether or not the report has this device.
void addDevice(Params &p, const std::optional<DeviceFigures> &d)
{
    if (!d) {
        // Seven NULLs keep the numbering: with fewer, every value after them would be bound to the
        // wrong column.
        for (int i = 0; i < 7; ++i)
            p.add(std::optional<std::string>());
        return;
    }
    p.add(d->platform);
    p.add(d->deviceName);
    p.add(static_cast<long long>(d->score));
    p.add(static_cast<long long>(d->speed));
    // The explicit optional picks the right overload. A bare double would convert to long long by
    // preference and lose its fraction, turning 0.93 into 0.
    p.add(std::optional<double>(d->accuracy));
    p.add(d->generationRate);
    p.add(d->promptRate);
}

// SQL NULL becomes JSON null, so a missing value stays distinct from an empty text.
json field(const pqxx::field &f)
{
    if (f.is_null())
        return nullptr;
    return f.as<std::string>();
}

// Recent runs as the board lists them: machine, device name, score, platform, both times.
json recentRuns(const pqxx::result &rows)
{
    json recent = json::array();
    for (const auto &row : rows)
        recent.push_back({{"machine", row[0].as<std::string>()},
                          {"device_name", row[1].as<std::string>()},
                          {"score", row[2].as<long long>()},
                          {"platform", field(row[3])},
                          {"reported_at", row[4].as<long long>()},
                          {"received_at", row[5].as<long long>()}});
    return recent;
}

// The catalogue's model numbers that have a board.
json boardModels(pqxx::read_transaction &tx)
{
    json models = json::array();
    for (const auto &row : tx.exec("SELECT DISTINCT model FROM device_summary WHERE model_sha256 = '' ORDER BY model"))
        models.push_back(row[0].as<int>());
    return models;
}

// The models of the users' choice that have a board, each by its file's digest and name,
// with its runs on the device class that has more of them (a run with a CPU and a GPU
// result counts once).
json customModels(pqxx::read_transaction &tx)
{
    // A run with both devices is in both sums, so adding them would count it twice: 5 CPU and 8
    // GPU runs are reported as 8. greatest ignores a NULL, so a model that ran on only one class
    // still gets its number.
    json list = json::array();
    for (const auto &row : tx.exec("SELECT model_sha256, max(model_name), greatest(sum(runs) FILTER (WHERE device_class = 0),"
                                   " sum(runs) FILTER (WHERE device_class = 1)) FROM device_summary WHERE model = 2"
                                   " GROUP BY 1 ORDER BY 3 DESC, 1 LIMIT 100"))
        list.push_back({{"sha256", row[0].as<std::string>()}, {"name", field(row[1])}, {"reports", row[2].as<long long>()}});
    return list;
}

json numberField(const pqxx::field &f)
{
    if (f.is_null())
        return nullptr;
    return f.as<double>();
}

// Reads seven neighbouring columns starting at first, the platform. A NULL device name means the
// run had no such device, and the whole object becomes null instead of one full of nulls.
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
            // For "0007_name.sql" the part before the underscore gives 7. Text that is no number,
            // or one too large for int, throws and ends up as 0, which the check below rejects.
            version = std::stoi(name.substr(0, us));
        } catch (const std::exception &) {
            version = 0;
        }
        // Stops before any migration runs: a misnamed file skipped in silence would leave the
        // schema behind the code.
        if (us == std::string::npos || version <= 0)
            throw std::runtime_error("migration file name is not NNNN_name.sql: " + name);
        list.push_back({version, name, std::string(f.text())});
    }
    // Sorts by number and not by name, so 9 comes before 10 even without leading zeros. Sorting
    // also brings equal versions next to each other, which is all the duplicate check below looks
    // at.
    std::sort(list.begin(), list.end(), [](const Migration &a, const Migration &b) { return a.version < b.version; });
    for (size_t i = 1; i < list.size(); ++i)
        if (list[i].version == list[i - 1].version)
            throw std::runtime_error("two migrations share version " + std::to_string(list[i].version));
    return list;
}

}  // namespace

// A keyed digest: the same installation gets the same name each time, yet the id can't be
// recomputed from a list of guesses without the key. Changing the key gives every machine a new
// name, while stored rows keep the old one.
std::string installationHash(const std::string &hashKey, const std::string &installationId)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), hashKey.data(), static_cast<int>(hashKey.size()),
         reinterpret_cast<const unsigned char *>(installationId.data()), installationId.size(), digest, &length);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Keeps the first 16 of SHA-256's 32 bytes, two hex digits each, which makes a name of 32
    // characters. A byte of 0xa7 becomes "a7".
    for (unsigned int i = 0; i < 16 && i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0x0f];
    }
    return hex;
}

// A connection taken from the pool; one that failed is not given back.
class ReportStore::Lease {
public:
    // Takes the connection at once and throws StoreUnavailable when none is idle and no new one
    // can be opened.
    explicit Lease(ReportStore &store) : m_store(store), m_connection(store.acquire()) {}
    ~Lease()
    {
        // A connection marked as failed stays in m_connection and is closed with the lease, so a
        // broken one never reaches the next caller.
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

// Runs f on a pooled connection and turns database errors into StoreUnavailable. f must open its
// transaction inside itself, so that it has ended before the lease gives the connection back. The
// return type is deduced, so this definition has to stand above its callers.
template <class F> auto ReportStore::withConnection(F &&f)
{
    Lease lease(*this);
    try {
        return f(*lease);
    } catch (const pqxx::broken_connection &e) {
        lease.fail();
        throw StoreUnavailable(e.what());
    } catch (const pqxx::sql_error &e) {
        // After a refused statement the connection is dropped as well, which costs the next caller
        // a new connect but leaves no doubt about its state. writeBatch uses a Lease directly
        // because it needs the SQLSTATE, which is lost in this translation.
        lease.fail();
        throw StoreUnavailable(std::string("the database refused the statement: ") + e.what());
    }
}

ReportStore::ReportStore(std::string databaseUrl, int writers, ReadSettings reads, SummarySettings summary)
    : m_url(std::move(databaseUrl)), m_readSettings(reads), m_summarySettings(summary)
{
    // At least one writer and one reader start whatever the settings say; with none, queued jobs
    // would wait for ever and their callbacks would never run.
    for (int i = 0; i < std::max(1, writers); ++i)
        m_writers.emplace_back([this] { writerLoop(); });
    for (int i = 0; i < std::max(1, reads.threads); ++i)
        m_readers.emplace_back([this] { readerLoop(); });
}

ReportStore::~ReportStore() { stop(); }

namespace {

// Raises a stop flag under its mutex, wakes the threads that wait on it and joins them.
void stopAndJoin(std::mutex &mutex, bool &stopping, std::condition_variable &wake, std::vector<std::thread *> threads)
{
    {
        // The flag has to change under the mutex. Otherwise a thread that has just found nothing
        // to do, but is not asleep yet, could miss the wake-up and the join would hang.
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    // A joined or never started thread is not joinable, so stop may be called more than once; the
    // destructor calls it again after an explicit stop.
    for (std::thread *t : threads)
        if (t->joinable())
            t->join();
}

std::vector<std::thread *> pointers(std::vector<std::thread> &threads)
{
    std::vector<std::thread *> list;
    for (std::thread &t : threads)
        list.push_back(&t);
    return list;
}

}  // namespace

void ReportStore::stop()
{
    // Writers first: what waits is written before the service ends.
    stopAndJoin(m_queueMutex, m_stopping, m_queueReady, pointers(m_writers));
    // Readers also finish what is queued before they end, so accepted page queries still get their
    // answer. New ones are turned away once the flag is set.
    stopAndJoin(m_readMutex, m_readStopping, m_readReady, pointers(m_readers));
    stopAndJoin(m_summaryMutex, m_summaryStopping, m_summaryWake, {&m_summary});
}

// Starts the upkeep thread, which the constructor leaves out. A second call while it exists does
// nothing; the check itself is not locked, so calls must not overlap each other or stop.
void ReportStore::startUpkeep()
{
    if (!m_summary.joinable())
        m_summary = std::thread([this] { summaryLoop(); });
}

size_t ReportStore::queuedInserts()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

// Queues a page query for the readers. done runs once: on a reader thread after the query, or
// right here on the caller's thread, with busy set, when the job is not taken.
void ReportStore::readAsync(std::function<json(pqxx::connection &)> query, ReadDone done)
{
    {
        std::lock_guard<std::mutex> lock(m_readMutex);
        // The bound keeps slow queries from piling up without end. A job waiting counts against
        // it, one already taken by a reader does not.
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
        // The job is moved out while the lock is held, then runs without it, so the other readers
        // go on and requests can still be queued.
        ReadJob job = std::move(m_reads.front());
        m_reads.pop_front();
        lock.unlock();
        std::optional<json> result;
        std::string error;
        try {
            // Connects on the first job and again after a failure, not at thread start. A database
            // that is down therefore fails single queries and leaves the thread running to try
            // again with the next.
            if (!connection || !connection->is_open()) {
                connection.reset();
                auto c = std::make_unique<pqxx::connection>(
                    m_readSettings.databaseUrl.empty() ? m_url : m_readSettings.databaseUrl);
                // The connection is kept only after the timeout is set, so no page query runs
                // without one. The lower bound of 1 matters because PostgreSQL takes 0 as no
                // timeout at all. This transaction must end with the block, since a connection
                // allows one at a time and the query opens its own.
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
        // Called without the lock, so done may queue another read without deadlock. It must not
        // throw: nothing here catches it, and an exception that leaves a thread ends the process.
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
        // Takes what is waiting, up to the limit, without delaying for more. Reports that arrive
        // during a write form the next batch, so batches grow with the load: one writer facing 450
        // waiting reports writes 200, 200 and 50.
        while (!m_queue.empty() && batch.size() < kMaxBatch) {
            batch.push_back(std::move(m_queue.front()));
            m_queue.pop_front();
        }
        lock.unlock();
        writeBatch(batch);
        lock.lock();
    }
}

// Writes a batch as one statement and answers every report in it. A refused statement with several
// rows is split by writeRows, which calls back here with one row each; the size check below ends
// that recursion.
void ReportStore::writeBatch(std::vector<std::unique_ptr<Pending>> &batch)
{
    // The add calls follow the column order of insertSql exactly, since values are matched to
    // columns by position alone.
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
        p.add(r.modelSha256);
        p.add(r.modelName);
        p.add(r.payloadJson);
        p.add(r.workloadsJson);
    }
    std::map<std::string, long long> stored;
    std::string error;
    std::string state;  // SQLSTATE when the statement itself was refused
    try {
        Lease lease(*this);
        try {
            // One statement in autocommit: all rows are whole and durable before any reply.
            pqxx::nontransaction tx(*lease);
            // A null pointer in the list is bound as SQL NULL. Only keys new to the database come
            // back, each with the id of its row.
            const pqxx::result res =
                tx.exec_params(insertSql(batch.size()), pqxx::prepare::make_dynamic_params(p.pointers()));
            for (const auto &row : res)
                stored[row[0].as<std::string>()] = row[1].as<long long>();
        } catch (const pqxx::sql_error &e) {
            // The connection is sound; the statement was refused (one row's data, or the database's state).
            error = std::string("the database refused the statement: ") + e.what();
            // A non-empty state is the sign that the statement was refused, so an error without a
            // code gets a placeholder. "?" matches none of the data classes and is therefore not
            // blamed on the report.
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
    // The statement is atomic, so after a refusal none of its rows were stored and writing them
    // one by one stores nothing twice. A lost connection leaves state empty and fails the whole
    // batch without this second round.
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
        // With key K twice in a batch and stored as id 7, the first post finds 7 and removes it;
        // the second finds nothing and is answered as a duplicate, like a key stored long ago.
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
    // Ownership moves into the batch of one, leaving null pointers in the original. The caller
    // must not touch its batch afterwards, which is why writeBatch returns at once.
    for (auto &pending : batch) {
        std::vector<std::unique_ptr<Pending>> one;
        one.push_back(std::move(pending));
        writeBatch(one);
    }
}

// Hands out the connection returned last, or opens a new one. There is no upper limit: the number
// open follows how many callers hold one at the same moment.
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
        // Connecting happens outside the mutex, so a slow or unreachable database doesn't block
        // callers who only want to return a connection or take an idle one.
        return std::make_unique<pqxx::connection>(m_url);
    } catch (const std::exception &e) {
        // libpq's message names host and database, never the password.
        throw StoreUnavailable(std::string("cannot connect to the database: ") + e.what());
    }
}

void ReportStore::release(std::unique_ptr<pqxx::connection> c)
{
    // A closed connection is destroyed here, so the pool takes in only open ones. One may still
    // break while idle; its next user then gets the error.
    if (!c->is_open())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_idle.push_back(std::move(c));
}

// Applies the embedded migrations that the database doesn't have yet and returns their versions.
// All run in one transaction, so a failure in one undoes those before it. For the same reason a
// migration can't hold statements PostgreSQL refuses inside a transaction, such as CREATE INDEX
// CONCURRENTLY.
std::vector<int> ReportStore::migrate()
{
    const std::vector<Migration> migrations = embeddedMigrations();
    return withConnection([&](pqxx::connection &c) {
        std::vector<int> applied;
        pqxx::work w(c);
        // Taken before the table of versions is created or read. A second instance waits here
        // until the first commits, then sees its versions as done. The lock ends with the
        // transaction, also after an error.
        w.exec_params("SELECT pg_advisory_xact_lock($1)", kMigrationLock);
        w.exec("CREATE TABLE IF NOT EXISTS schema_migration (version integer PRIMARY KEY, name text NOT NULL,"
               " applied_at timestamptz NOT NULL DEFAULT now())");
        std::map<int, std::string> done;
        for (const auto &row : w.exec("SELECT version, name FROM schema_migration"))
            done[row[0].as<int>()] = row[1].as<std::string>();
        for (const Migration &m : migrations) {
            // Only the version number decides. A file whose text or name changes after it was
            // applied is not run again, so a correction needs a new number.
            if (done.count(m.version))
                continue;
            // Runs without parameters, which lets one file hold several statements separated by
            // semicolons.
            w.exec(m.sql);
            w.exec_params("INSERT INTO schema_migration (version, name) VALUES ($1, $2)", m.version, m.name);
            applied.push_back(m.version);
        }
        w.commit();
        return applied;
    });
}

// Queues a report for the writers and returns at once. done runs once: on a writer thread when the
// row is durable or has failed, or here when the service is stopping.
void ReportStore::insertAsync(ReportRecord record, std::string hash, InsertDone done)
{
    auto pending = std::make_unique<Pending>(Pending{std::move(record), std::move(hash), std::move(done)});
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Flag and queue share the mutex, so a report is either queued before the stop, and then
        // still written, or refused below. None can slip in after the last writer has gone.
        if (!m_stopping) {
            m_queue.push_back(std::move(pending));
            m_queueReady.notify_one();
            return;
        }
    }
    pending->done(std::nullopt, "the service is stopping", false);
}

// Goes through the pool, so it checks the database the writers use, not a separate one set for
// page queries. A failure to connect and a failed statement both give false.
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

bool isBoardOrder(const std::string &name)
{
    for (const BoardOrder &o : kBoardOrders)
        if (name == o.name)
            return true;
    return false;
}

// Builds the query here and runs it on a reader thread. The lambda copies q because the caller's
// object may be gone by then; an empty q.sha256 means a board of a catalogue model.
void ReportStore::leaderboard(const BoardQuery &q, ReadDone done)
{
    const char *order = kBoardOrders[0].sql;
    for (const BoardOrder &o : kBoardOrders)
        if (q.sort == o.name)
            order = o.sql;
    const int deviceClass = q.device == DeviceClass::Cpu ? 0 : 1;
    // An ORDER BY can't be a bound parameter, so its text is pasted in, but only from
    // kBoardOrders. $5 stands before $3 and $4 in the text; the arguments follow the numbers, not
    // the places.
    const std::string entriesSql =
        std::string("SELECT device_name, best_score, median_score, runs, machines, platform, median_generation,"
                    " median_prompt FROM device_summary WHERE model = $1 AND device_class = $2 AND model_sha256 = $5"
                    " ORDER BY ") +
        order + " LIMIT $3 OFFSET $4";
    const ClassSql &sql = sqlFor(deviceClass);
    readAsync(
        [&sql, entriesSql, q, deviceClass](pqxx::connection &c) -> json {
            pqxx::read_transaction tx(c);
            json entries = json::array();
            // Ranks go on across pages: with an offset of 20 the first row is ranked 21.
            long long rank = q.offset;
            for (const auto &row : tx.exec_params(entriesSql, q.model, deviceClass, q.limit, q.offset, q.sha256))
                entries.push_back({{"rank", ++rank},
                                   {"device_name", row[0].as<std::string>()},
                                   {"best_score", row[1].is_null() ? json(nullptr) : json(std::llround(row[1].as<double>()))},
                                   {"median_score", row[2].as<double>()},
                                   {"count", row[3].as<long long>()},
                                   {"machines", row[4].as<long long>()},
                                   {"platform", field(row[5])},
                                   {"median_generation_rate", numberField(row[6])},
                                   {"median_prompt_rate", numberField(row[7])}});
            // Counts every device of the board, not just this page, so a pager knows where to end.
            const long long devices =
                tx.exec_params1("SELECT count(*) FROM device_summary WHERE model = $1 AND device_class = $2"
                                " AND model_sha256 = $3",
                                q.model, deviceClass, q.sha256)[0]
                    .as<long long>();
            // The histogram is of the machines' medians, so that no machine weighs more for running more.
            json bins = json::array();
            // The range comes first because the buckets are cut from it. On an empty board min and
            // max are NULL, so only the count is read and the histogram stays an empty array.
            const pqxx::row range = tx.exec_params1(
                "SELECT min(median_score), max(median_score), count(*) FROM machine_device"
                " WHERE model = $1 AND device_class = $2 AND model_sha256 = $3 AND NOT hidden",
                q.model, deviceClass, q.sha256);
            if (range[2].as<long long>() > 0) {
                const double lo = range[0].as<double>();
                const double hi = range[1].as<double>();
                // Buckets without machines have no row in the grouped result; starting from zeros
                // keeps them in the histogram as empty bins.
                std::vector<long long> counts(kHistogramBins, 0);
                for (const auto &row : tx.exec_params(
                         "SELECT width_bucket(median_score, $3::float8, $4::float8 + 1, $5), count(*) FROM machine_device"
                         " WHERE model = $1 AND device_class = $2 AND model_sha256 = $6 AND NOT hidden GROUP BY 1",
                         q.model, deviceClass, lo, hi, kHistogramBins, q.sha256)) {
                    const int bucket = row[0].as<int>();
                    // width_bucket gives 0 or 13 for a value outside the range. That can happen
                    // when a median changes between the two queries, as each sees the data
                    // committed when it starts; such a machine is left out instead of writing past
                    // the array.
                    if (bucket >= 1 && bucket <= kHistogramBins)
                        counts[bucket - 1] += row[1].as<long long>();
                }
                // The upper end is hi + 1 because width_bucket excludes its upper bound and
                // refuses equal ones, as when a board has a single machine. For medians from 100
                // to 339 each bin is (340 - 100) / 12 = 20 wide, so 100 falls in bin 1 and 339 in
                // bin 12.
                const double width = (hi + 1 - lo) / kHistogramBins;
                for (int i = 0; i < kHistogramBins; ++i)
                    bins.push_back({{"from", lo + width * i}, {"to", lo + width * (i + 1)}, {"count", counts[i]}});
            }
            const json recent = recentRuns(q.sha256.empty() ? tx.exec_params(sql.recent, q.model)
                                                            : tx.exec_params(sql.customRecent, q.sha256));
            return {{"entries", entries}, {"histogram", bins}, {"recent", recent}, {"models", boardModels(tx)},
                    {"devices", devices}, {"offset", q.offset}, {"custom_models", customModels(tx)}};
        },
        std::move(done));
}

void ReportStore::percentile(int model, DeviceClass device, double score, ReadDone done)
{
    const int deviceClass = device == DeviceClass::Cpu ? 0 : 1;
    readAsync(
        [model, deviceClass, score](pqxx::connection &c) -> json {
            pqxx::read_transaction tx(c);
            // Compares against one median per machine, on the catalogue boards only. The
            // comparison is strict, so machines with exactly this score don't count as beaten.
            const pqxx::row r = tx.exec_params1(
                "SELECT count(*) FILTER (WHERE median_score < $3), count(*) FROM machine_device"
                " WHERE model = $1 AND device_class = $2 AND model_sha256 = '' AND NOT hidden",
                model, deviceClass, score);
            const long long below = r[0].as<long long>();
            const long long machines = r[1].as<long long>();
            // With 30 of 40 machines below the score the result is 75. Without machines there is
            // nothing to compare with, and null is returned instead of dividing by zero.
            return {{"machines", machines},
                    {"percentile", machines ? json(100.0 * static_cast<double>(below) / machines) : json(nullptr)}};
        },
        std::move(done));
}

// One page of a machine's runs, with the total for paging. An unknown hash is no error here: it
// gives an empty list, a total of 0 and null hardware.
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
                                {"gpu", deviceJson(row, 12)},
                                // Stored checked and bounded; null for a run without them.
                                {"workloads", row[19].is_null() ? json(nullptr) : json::parse(row[19].as<std::string>())}});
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

namespace {

struct DeviceKey {
    int model;
    int deviceClass;
    std::string name;
    std::string file;  // a user's model file by its SHA-256; empty for a catalogue model
    // Orders keys for the maps and sets in summarise. All four fields take part: leaving one out
    // would merge separate boards, such as two model files run on the same device.
    bool operator<(const DeviceKey &o) const
    {
        return std::tie(model, deviceClass, name, file) < std::tie(o.model, o.deviceClass, o.name, o.file);
    }
};

// Median and median absolute deviation of a device's machine medians.
struct Spread {
    size_t machines = 0;
    double median = 0;
    double mad = 0;
};

// Works on its own copy, since sorting must not disturb the caller's list. An even count averages
// the middle two: 1, 3, 10, 20 gives (3 + 10) / 2 = 6.5.
double medianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Measures how far a device's machines normally lie apart. Medians of 90, 100 and 130 have the
// median 100 and deviations 10, 0 and 30, so the MAD is 10. Hidden machines have no say in it.
Spread spreadOf(pqxx::work &w, const DeviceKey &k)
{
    std::vector<double> medians;
    for (const auto &row : w.exec_params("SELECT median_score FROM machine_device WHERE model = $1 AND device_class = $2"
                                         " AND device_name = $3 AND model_sha256 = $4 AND NOT hidden",
                                         k.model, k.deviceClass, k.name, k.file))
        medians.push_back(row[0].as<double>());
    Spread s;
    s.machines = medians.size();
    s.median = medianOf(medians);
    // Reuses the list for the deviations, which is possible because the median has already been
    // taken from it.
    for (double &m : medians)
        m = std::abs(m - s.median);
    s.mad = medianOf(medians);
    return s;
}

// Recomputes a machine's row from all its runs that are not held instead of adjusting the old
// figures. Handling the same run twice thus does no harm, and a run held or released since is
// taken into account.
void summariseMachine(pqxx::work &w, const DeviceKey &k, const std::string &hash)
{
    const ClassSql &sql = sqlFor(k.deviceClass);
    const pqxx::row r = k.file.empty() ? w.exec_params1(sql.machineMedians, hash, k.model, k.name)
                                       : w.exec_params1(sql.machineFileMedians, hash, k.model, k.name, k.file);
    // No countable run is left, for example because the only one was held, so the row goes away
    // and the machine drops out of the device's figures.
    if (r[0].as<long long>() == 0) {
        w.exec_params("DELETE FROM machine_device WHERE model = $1 AND device_class = $2 AND device_name = $3"
                      " AND installation_hash = $4 AND model_sha256 = $5",
                      k.model, k.deviceClass, k.name, hash, k.file);
        return;
    }
    // Looks up hidden_machine on each write, so a hidden machine that turns up with a new device
    // is hidden there from its first row.
    w.exec_params("INSERT INTO machine_device (model, device_class, device_name, installation_hash, runs, median_score,"
                  " median_generation, median_prompt, platform, model_sha256, hidden)"
                  " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10,"
                  " EXISTS (SELECT 1 FROM hidden_machine WHERE installation_hash = $4))"
                  " ON CONFLICT (model, model_sha256, device_class, device_name, installation_hash) DO UPDATE SET runs = $5,"
                  " median_score = $6, median_generation = $7, median_prompt = $8, platform = $9,"
                  " hidden = EXCLUDED.hidden",
                  k.model, k.deviceClass, k.name, hash, r[0].as<long long>(), r[1].as<double>(),
                  r[2].is_null() ? std::optional<double>() : std::optional<double>(r[2].as<double>()),
                  r[3].is_null() ? std::optional<double>() : std::optional<double>(r[3].as<double>()),
                  r[4].is_null() ? std::optional<std::string>() : std::optional<std::string>(r[4].as<std::string>()),
                  k.file);
}

// modelName: the header name of a user's model file as its newest run gave it; nothing
// keeps the name stored.
void summariseDevice(pqxx::work &w, const DeviceKey &k, const std::optional<std::string> &modelName = std::nullopt)
{
    // Reads machine_device, so the machines concerned must have been summarised before, in the
    // same transaction.
    const pqxx::row r = w.exec_params1(kDeviceSummarySql, k.model, k.deviceClass, k.name, k.file);
    // Counts machines that are not hidden. When the last one goes, the device leaves the board.
    if (r[0].as<long long>() == 0) {
        w.exec_params("DELETE FROM device_summary WHERE model = $1 AND device_class = $2 AND device_name = $3"
                      " AND model_sha256 = $4",
                      k.model, k.deviceClass, k.name, k.file);
        return;
    }
    const auto number = [&](int i) {
        return r[i].is_null() ? std::optional<double>() : std::optional<double>(r[i].as<double>());
    };
    // COALESCE keeps the stored model name when this pass brings none, as when moderation
    // recalculates a device without reading its runs.
    w.exec_params("INSERT INTO device_summary (model, device_class, device_name, machines, runs, median_score,"
                  " best_score, median_generation, median_prompt, platform, model_sha256, model_name)"
                  " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)"
                  " ON CONFLICT (model, model_sha256, device_class, device_name) DO UPDATE SET machines = $4, runs = $5,"
                  " median_score = $6, best_score = $7, median_generation = $8, median_prompt = $9, platform = $10,"
                  " model_name = COALESCE($12, device_summary.model_name)",
                  k.model, k.deviceClass, k.name, r[0].as<long long>(), r[1].as<long long>(), r[2].as<double>(),
                  number(3), number(4), number(5),
                  r[6].is_null() ? std::optional<std::string>() : std::optional<std::string>(r[6].as<std::string>()),
                  k.file, modelName);
}

}  // namespace

// Handles up to settings.batch new or released runs: decides which to hold, then rebuilds the
// summaries they touch. Returns the number of entries taken, which tells summaryLoop whether more
// may wait. Entries are deleted in the same transaction, so after an error they are back in the
// queue.
int ReportStore::summarise(pqxx::connection &c, const SummarySettings &settings)
{
    pqxx::work w(c);
    // Taken rows are locked, so a second instance's upkeep takes others.
    const pqxx::result taken = w.exec_params(
        "DELETE FROM summary_pending WHERE report_id IN (SELECT report_id FROM summary_pending ORDER BY report_id"
        " LIMIT $1 FOR UPDATE SKIP LOCKED) RETURNING report_id",
        settings.batch);
    if (taken.empty()) {
        w.commit();
        return 0;
    }
    // Writes the ids as a PostgreSQL array literal such as {12,15,19}, so one bound value covers a
    // list of any length. The size is above 1 once an id follows the brace, which is when a comma
    // is due.
    std::string ids = "{";
    for (const auto &row : taken)
        ids += (ids.size() > 1 ? "," : "") + row[0].as<std::string>();
    ids += "}";
    // Caches each device's spread for this pass. The figures come from machine_device as the pass
    // found it, since the summaries are rewritten only after the loop; runs of one batch are thus
    // not judged against each other.
    std::map<DeviceKey, Spread> spreads;
    std::set<std::pair<DeviceKey, std::string>> machines;
    std::map<DeviceKey, std::optional<std::string>> devices;  // with the model file's name
    for (const auto &row : w.exec_params("SELECT id, installation_hash, model, cpu_device_name, cpu_score,"
                                         " gpu_device_name, gpu_score, held, held_z IS NOT NULL, model_sha256, model_name"
                                         " FROM report WHERE id = ANY($1::bigint[]) ORDER BY id",
                                         ids)) {
        const long long id = row[0].as<long long>();
        const std::string hash = row[1].as<std::string>();
        const int model = row[2].as<int>();
        // Only a model of a user's choice splits its board by file; it has no board without one.
        const bool custom = model == 2;
        if (custom && row[9].is_null())
            continue;
        const std::string file = custom ? row[9].as<std::string>() : std::string();
        const std::optional<std::string> fileName =
            custom && !row[10].is_null() ? std::optional<std::string>(row[10].as<std::string>()) : std::nullopt;
        bool held = row[7].as<bool>();
        // A run once held and then released was reviewed: it is not held again.
        const bool reviewed = row[8].as<bool>();
        double heldZ = 0;
        std::vector<DeviceKey> keys;
        // Looks at the CPU (0) and then the GPU (1), the same numbers the tables use as
        // device_class. The score stands in the column after the name.
        for (int d = 0; d < 2; ++d) {
            const int nameColumn = d == 0 ? 3 : 5;
            // Leaves out a device without a name or a positive score, matching the score > 0
            // condition in the queries that compute the medians.
            if (row[nameColumn].is_null() || row[nameColumn + 1].is_null() || row[nameColumn + 1].as<long long>() <= 0)
                continue;
            const DeviceKey key{model, d, row[nameColumn].as<std::string>(), file};
            // Recorded before the check for holding, so that a held run's devices are recalculated
            // as well.
            keys.push_back(key);
            // One outlying device holds the whole run, so the second needs no check after that.
            // Setting quarantineMachines to 0 or less turns holding off.
            if (held || reviewed || settings.quarantineMachines <= 0)
                continue;
            auto it = spreads.find(key);
            if (it == spreads.end())
                it = spreads.emplace(key, spreadOf(w, key)).first;
            const Spread &sp = it->second;
            // With few machines the median says little about what is normal, so nothing is held
            // until the device has enough of them.
            if (sp.machines < static_cast<size_t>(settings.quarantineMachines))
                continue;
            // A MAD of 0 (machines that agree exactly) would make every other figure infinitely far.
            const double mad = std::max(sp.mad, sp.median * 0.01);
            // 0.6745 scales the MAD to a standard deviation for normally distributed values. With
            // a median of 1000 and a MAD of 5 the floor of 1 percent applies, so mad is 10 and a
            // score of 1100 gives 0.6745 * 100 / 10 = 6.745. The sign is kept, but a run far below
            // the median is held like one far above.
            const double z = mad > 0 ? 0.6745 * (row[nameColumn + 1].as<double>() - sp.median) / mad : 0;
            if (std::abs(z) > settings.quarantineZ) {
                held = true;
                heldZ = z;
            }
        }
        // Writes only a hold decided in this pass. It has to come before the summaries are
        // rebuilt, because their queries skip held runs. A non-null held_z stays behind as the
        // mark that the run was held once.
        if (held && !row[7].as<bool>()) {
            w.exec_params("UPDATE report SET held = true, held_z = $2 WHERE id = $1", id, heldZ);
            jsonlog::warn("run_held", {{"id", id}, {"machine", hash}, {"model", model}, {"z", heldZ}});
        }
        for (const DeviceKey &k : keys) {
            // The set and the map keep one entry per machine and per device, so many runs of one
            // machine in a batch cost a single recalculation.
            machines.insert({k, hash});
            auto &name = devices[k];
            if (fileName)
                name = fileName;  // rows come oldest first: the newest name stays
        }
    }
    // Machines before devices: a device's figures are computed from the rows written here.
    for (const auto &[key, hash] : machines)
        summariseMachine(w, key, hash);
    for (const auto &[key, name] : devices)
        summariseDevice(w, key, name);
    w.commit();
    return static_cast<int>(taken.size());
}

void ReportStore::keepMonths(pqxx::connection &c, int retentionMonths)
{
    pqxx::work w(c);
    // One instance at a time changes the partitions.
    w.exec_params("SELECT pg_advisory_xact_lock($1)", kMigrationLock);
    // Returns how many months were dropped, which decides whether the summaries need rebuilding.
    const int dropped = w.exec_params1("SELECT report_keep_months(2, $1)", retentionMonths)[0].as<int>();
    // Runs that are gone leave no entry in summary_pending, so the usual upkeep would not notice
    // them. The rebuild shares the transaction, and readers never see summaries of runs already
    // dropped.
    if (dropped > 0) {
        w.exec("SELECT summaries_rebuild()");
        jsonlog::info("months_dropped", {{"months", dropped}, {"retention_months", retentionMonths}});
    }
    w.commit();
}

void ReportStore::summaryLoop()
{
    std::unique_ptr<pqxx::connection> connection;
    // The default value stands for not done yet, so the first pass checks the months right away
    // and later ones once an hour.
    std::chrono::steady_clock::time_point monthsKept{};
    std::unique_lock<std::mutex> lock(m_summaryMutex);
    while (!m_summaryStopping) {
        // The lock is held only to read the flag and to wait. Releasing it for the database work
        // lets stop set the flag meanwhile; the pass under way is finished first.
        lock.unlock();
        // Stays 0 when a pass fails, which leads to the wait below, so a database that is down is
        // tried once per interval and not in a tight loop.
        int done = 0;
        try {
            if (!connection || !connection->is_open())
                connection = std::make_unique<pqxx::connection>(m_url);
            const auto now = std::chrono::steady_clock::now();
            if (monthsKept == std::chrono::steady_clock::time_point{} || now - monthsKept >= std::chrono::hours(1)) {
                keepMonths(*connection, m_summarySettings.retentionMonths);
                // Set only after success; a failed attempt is repeated in the next pass, not an
                // hour later.
                monthsKept = now;
            }
            done = summarise(*connection, m_summarySettings);
        } catch (const std::exception &e) {
            // The error may have left the connection unusable, so the next pass opens a new one.
            connection.reset();
            jsonlog::error("summary_failed", {{"detail", e.what()}});
        }
        lock.lock();
        // A full batch means more are waiting: go on at once.
        if (done < m_summarySettings.batch)
            m_summaryWake.wait_for(lock, std::chrono::milliseconds(m_summarySettings.intervalMs),
                                   [this] { return m_summaryStopping; });
    }
}

// Runs on the caller's thread with a pooled connection, unlike the page queries, and throws
// StoreUnavailable when the database fails. Hidden machines are listed whole; the limit applies to
// the held runs.
json ReportStore::heldRuns(int limit)
{
    return withConnection([&](pqxx::connection &c) -> json {
        pqxx::read_transaction tx(c);
        json runs = json::array();
        for (const auto &row : tx.exec_params(
                 "SELECT id, installation_hash, model, cpu_device_name, cpu_score, gpu_device_name, gpu_score, held_z,"
                 " extract(epoch FROM received_at)::bigint FROM report WHERE held ORDER BY received_at DESC LIMIT $1",
                 limit))
            runs.push_back({{"id", row[0].as<long long>()},
                            {"machine", row[1].as<std::string>()},
                            {"model", row[2].as<int>()},
                            {"cpu_device_name", field(row[3])},
                            {"cpu_score", row[4].is_null() ? json(nullptr) : json(row[4].as<long long>())},
                            {"gpu_device_name", field(row[5])},
                            {"gpu_score", row[6].is_null() ? json(nullptr) : json(row[6].as<long long>())},
                            {"z", numberField(row[7])},
                            {"received_at", row[8].as<long long>()}});
        json hidden = json::array();
        for (const auto &row : tx.exec("SELECT installation_hash FROM hidden_machine ORDER BY hidden_at DESC"))
            hidden.push_back(row[0].as<std::string>());
        return {{"held", runs}, {"hidden_machines", hidden}};
    });
}

// Carries out one moderation action and records it in the same transaction, so there is no change
// without an audit entry. Returns whether anything changed; repeating a hide, for example, gives
// false.
bool ReportStore::moderate(const std::string &action, const std::string &target, const std::string &peer)
{
    return withConnection([&](pqxx::connection &c) -> bool {
        pqxx::work w(c);
        bool changed = false;
        if (action == "release") {
            // held_z is left as it is, and that marks the run as reviewed, so upkeep doesn't hold
            // it again.
            const pqxx::result r =
                w.exec_params("UPDATE report SET held = false WHERE id = $1::bigint AND held RETURNING id", target);
            changed = !r.empty();
            // Puts the run back in the queue, so its machine and devices are recalculated with it
            // by the next upkeep pass.
            if (changed)
                w.exec_params("INSERT INTO summary_pending (report_id) VALUES ($1::bigint) ON CONFLICT DO NOTHING",
                              target);
        } else if (action == "hide" || action == "show") {
            const pqxx::result r =
                action == "hide"
                    ? w.exec_params("INSERT INTO hidden_machine (installation_hash) VALUES ($1) ON CONFLICT DO NOTHING"
                                    " RETURNING installation_hash",
                                    target)
                    : w.exec_params("DELETE FROM hidden_machine WHERE installation_hash = $1 RETURNING installation_hash",
                                    target);
            changed = !r.empty();
            std::set<DeviceKey> devices;
            // Copies the new state to the machine's rows and collects the devices they belong to.
            // Their summaries are recalculated here and now, so the boards change with the commit,
            // without waiting for upkeep.
            for (const auto &row : w.exec_params("UPDATE machine_device SET hidden = $2 WHERE installation_hash = $1"
                                                 " RETURNING model, device_class, device_name, model_sha256",
                                                 target, action == "hide"))
                devices.insert({row[0].as<int>(), row[1].as<int>(), row[2].as<std::string>(), row[3].as<std::string>()});
            for (const DeviceKey &k : devices)
                summariseDevice(w, k);
        } else {
            // An unknown action leaves without a commit, so the transaction rolls back and no
            // audit entry is written.
            return false;
        }
        // Also written when nothing changed, with changed set to false in the detail, so the audit
        // shows attempts without effect too.
        w.exec_params("INSERT INTO moderation_audit (action, target, peer, detail) VALUES ($1, $2, $3, $4::jsonb)",
                      action, target, peer, json{{"changed", changed}}.dump());
        w.commit();
        m_summaryWake.notify_all();
        return changed;
    });
}

// Lists the newest entries first, by id, up to the limit.
json ReportStore::audit(int limit)
{
    return withConnection([&](pqxx::connection &c) -> json {
        pqxx::read_transaction tx(c);
        json entries = json::array();
        for (const auto &row : tx.exec_params("SELECT id, extract(epoch FROM at)::bigint, action, target, peer, detail::text"
                                              " FROM moderation_audit ORDER BY id DESC LIMIT $1",
                                              limit))
            entries.push_back({{"id", row[0].as<long long>()},
                               {"at", row[1].as<long long>()},
                               {"action", row[2].as<std::string>()},
                               {"target", row[3].as<std::string>()},
                               {"peer", field(row[4])},
                               {"detail", json::parse(row[5].as<std::string>(), nullptr, false)}});
        return {{"audit", entries}};
    });
}
