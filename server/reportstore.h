// The reports in PostgreSQL: migrations at start, idempotent inserts and the queries of
// the pages. Every value reaches SQL as a bound parameter. Connections come from a pool
// shared by the service's threads; a broken one is dropped and the next call reconnects.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <pqxx/connection>

#include "reportpayload.h"

// The database cannot be reached or refused the statement: the client may retry.
class StoreUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class DeviceClass { Cpu, Gpu };

struct StoreOutcome {
    bool duplicate = false;
    long long id = 0;  // 0 for a duplicate
};

// The page queries run apart from ingestion: threads and connections of their own, a bounded
// queue and a statement timeout, so a slow board never holds a report or a health check.
struct ReadSettings {
    int threads = 2;
    int queueLimit = 64;          // waiting page queries beyond this are answered busy at once
    int statementTimeoutMs = 2000;
    std::string databaseUrl;  // empty: the ingestion database
};

// The summaries' upkeep: every intervalMs (at once while a full batch waited) it takes up to
// batch new reports, holds those far outside their device's spread and brings the machine
// and device medians up to date.
struct SummarySettings {
    int intervalMs = 1000;
    int batch = 5000;
    int quarantineMachines = 20;  // a device's machines before its outliers are held; 0: never
    double quarantineZ = 3.5;     // robust z-score over the machine medians' median and MAD
    int retentionMonths = 0;      // months of reports kept, this one included; 0: all
};

struct BoardQuery {
    int model = 1;
    DeviceClass device = DeviceClass::Cpu;
    int limit = 50;
    int offset = 0;
    std::string sort = "median";
    // A model of a user's choice (model 2): its file's SHA-256; empty for a catalogue model.
    std::string sha256;
};

// True for a name the board can be ordered by.
bool isBoardOrder(const std::string &name);

class ReportStore {
public:
    // writers: threads that write the waiting reports, many in one transaction each.
    explicit ReportStore(std::string databaseUrl, int writers = 2, ReadSettings reads = {},
                         SummarySettings summary = {});
    // Starts the summaries' upkeep; after migrate().
    void startUpkeep();
    ~ReportStore();

    // Applies the SQL files not yet applied, in version order, under an advisory lock so
    // that instances starting together apply each once. Returns the versions applied now.
    std::vector<int> migrate();

    // done runs on a writer thread once the report's row is committed (or was there
    // already), with the outcome, or with nothing and the reason. Reports waiting together
    // share one statement, so one disk flush confirms many; when the database refuses that
    // statement for one row's sake, the rows are written one by one and each is answered for
    // itself. refused: the database will never take this report (its data), so a resend is
    // pointless; otherwise the failure is of the moment.
    using InsertDone = std::function<void(std::optional<StoreOutcome>, const std::string &error, bool refused)>;
    void insertAsync(ReportRecord record, std::string installationHash, InsertDone done);
    // Writes what waits, then ends the writers; later inserts fail at once.
    void stop();
    bool ping();

    // Reports waiting for a writer.
    size_t queuedInserts();

    // A page query's answer, or nothing and the reason; busy: the queue was full and the
    // query never ran. Runs on a reader thread.
    using ReadDone = std::function<void(std::optional<nlohmann::json>, const std::string &error, bool busy)>;
    // Per device name, from the summaries: the median over its machines of each machine's
    // median, the best machine median (three runs or more), runs and machines; a histogram of
    // the machine medians; recent runs; the models present. A model of a user's choice is
    // one board per file (query.sha256), under the same rule.
    void leaderboard(const BoardQuery &query, ReadDone done);
    // The share of machines whose median is below score, and how many machines there are.
    void percentile(int model, DeviceClass device, double score, ReadDone done);

    // Moderation, on the ingestion pool (rare and small): held runs and hidden machines;
    // an action ("release" a run id, "hide" or "show" a machine hash) with its audit row;
    // false when it changed nothing.
    nlohmann::json heldRuns(int limit);
    bool moderate(const std::string &action, const std::string &target, const std::string &peer);
    nlohmann::json audit(int limit);
    // The machine's runs, newest first, from offset on, with the number of all its runs;
    // empty "runs" for an unknown machine.
    void machine(const std::string &installationHash, int limit, int offset, ReadDone done);

private:
    struct ReadJob {
        std::function<nlohmann::json(pqxx::connection &)> query;
        ReadDone done;
    };
    void readAsync(std::function<nlohmann::json(pqxx::connection &)> query, ReadDone done);
    void readerLoop();
    static int summarise(pqxx::connection &c, const SummarySettings &settings);
    void summaryLoop();
    static void keepMonths(pqxx::connection &c, int retentionMonths);

    class Lease;
    // Runs f on a pooled connection; database failures become StoreUnavailable.
    template <class F> auto withConnection(F &&f);
    std::unique_ptr<pqxx::connection> acquire();
    void release(std::unique_ptr<pqxx::connection> c);

    struct Pending {
        ReportRecord record;
        std::string hash;
        InsertDone done;
    };
    void writerLoop();
    void writeBatch(std::vector<std::unique_ptr<Pending>> &batch);
    void writeRows(std::vector<std::unique_ptr<Pending>> &batch);

    std::string m_url;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<pqxx::connection>> m_idle;

    std::mutex m_queueMutex;
    std::condition_variable m_queueReady;
    std::deque<std::unique_ptr<Pending>> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_writers;

    ReadSettings m_readSettings;
    std::mutex m_readMutex;
    std::condition_variable m_readReady;
    std::deque<ReadJob> m_reads;
    bool m_readStopping = false;
    std::vector<std::thread> m_readers;

    SummarySettings m_summarySettings;
    std::mutex m_summaryMutex;
    std::condition_variable m_summaryWake;
    bool m_summaryStopping = false;
    std::thread m_summary;
};

// Keyed hash of an installation id: the only form the pages and logs show.
std::string installationHash(const std::string &hashKey, const std::string &installationId);
