// Counters and the ingest latency histogram, written in the Prometheus text format.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>

// Recording and rendering may run on different threads at once: m_mutex guards the two maps, and
// the other figures are atomics that need no lock.
class Metrics {
public:
    void countRequest(const std::string &route, int status);
    void countReportError(const std::string &reason);
    void countStored() { ++m_stored; }
    void countDuplicate() { ++m_duplicates; }
    void observeIngestSeconds(double seconds);
    void setConnections(long open) { m_connections = open; }
    void setQueuedInserts(long queued) { m_queuedInserts = queued; }
    std::string render() const;

    // Upper bounds in seconds, which must stay in ascending order: the search in
    // observeIngestSeconds() stops at the first bound that is not exceeded.
    static constexpr std::array<double, 12> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                        0.05,   0.1,   0.25,   0.5,   1.0,  2.5};

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, int>, unsigned long long> m_requests;
    std::map<std::string, unsigned long long> m_reportErrors;
    std::atomic<unsigned long long> m_stored{0};
    std::atomic<unsigned long long> m_duplicates{0};
    // One slot per bound and a last one for slower requests; the counts are per slot and are
    // summed up only in render().
    std::array<std::atomic<unsigned long long>, kBuckets.size() + 1> m_latency{};
    std::atomic<unsigned long long> m_latencyCount{0};
    std::atomic<double> m_latencySum{0.0};
    std::atomic<long> m_connections{0};
    std::atomic<long> m_queuedInserts{0};
};
