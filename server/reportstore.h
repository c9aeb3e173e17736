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
};

class ReportStore {
public:
    // writers: threads that write the waiting reports, many in one transaction each.
    explicit ReportStore(std::string databaseUrl, int writers = 2, ReadSettings reads = {});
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
    // Best score, median and count per device name; histogram of scores; recent runs.
    void leaderboard(int model, DeviceClass device, int limit, ReadDone done);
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
};

// Keyed hash of an installation id: the only form the pages and logs show.
std::string installationHash(const std::string &hashKey, const std::string &installationId);
