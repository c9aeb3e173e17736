/*
 * Counts events from several threads and turns the totals into one text page. The labelled
 * counters live in maps under m_mutex, while the latency slots, totals and gauges are atomics, so
 * recording a time takes no lock. render() reads the maps under the lock and the atomics one by
 * one, so a page is not a single snapshot: an event arriving meanwhile may show in one figure and
 * not yet in another.
 */
#include "metrics.h"

#include <sstream>

void Metrics::countRequest(const std::string &route, int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_requests[{route, status}];
}

void Metrics::countReportError(const std::string &reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_reportErrors[reason];
}

// A time equal to a bound belongs to that bound's bucket, as "le" demands: 0.005 s stops at slot
// 3, and so does 0.003 s. Anything above 2.5 s runs past the last bound into the extra slot, index
// 12.
void Metrics::observeIngestSeconds(double seconds)
{
    size_t i = 0;
    while (i < kBuckets.size() && seconds > kBuckets[i])
        ++i;
    ++m_latency[i];
    ++m_latencyCount;
    double sum = m_latencySum.load();
    // On failure compare_exchange_weak loads the current value into sum, so the next try adds to
    // the newest total and no concurrent addition is lost.
    while (!m_latencySum.compare_exchange_weak(sum, sum + seconds)) {
    }
}

std::string Metrics::render() const
{
    std::ostringstream out;
    // The default of six significant digits would print a sum of 12345.678 as 12345.7.
    out.precision(10);
    out << "# HELP zyntra_reportd_requests_total HTTP requests answered, by route and status.\n"
           "# TYPE zyntra_reportd_requests_total counter\n";
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &[key, n] : m_requests)
            out << "zyntra_reportd_requests_total{route=\"" << key.first << "\",status=\"" << key.second << "\"} "
                << n << "\n";
        out << "# HELP zyntra_reportd_report_errors_total Reports refused, by reason.\n"
               "# TYPE zyntra_reportd_report_errors_total counter\n";
        for (const auto &[reason, n] : m_reportErrors)
            out << "zyntra_reportd_report_errors_total{reason=\"" << reason << "\"} " << n << "\n";
    }
    out << "# HELP zyntra_reportd_reports_stored_total Reports stored as new rows.\n"
           "# TYPE zyntra_reportd_reports_stored_total counter\n"
           "zyntra_reportd_reports_stored_total "
        << m_stored.load() << "\n";
    out << "# HELP zyntra_reportd_reports_duplicate_total Reports already stored, answered success again.\n"
           "# TYPE zyntra_reportd_reports_duplicate_total counter\n"
           "zyntra_reportd_reports_duplicate_total "
        << m_duplicates.load() << "\n";
    out << "# HELP zyntra_reportd_ingest_seconds Time from a whole report request to its reply.\n"
           "# TYPE zyntra_reportd_ingest_seconds histogram\n";
    // The slots hold separate counts, but the format wants running totals: slots of 2, 1 and 4
    // print as 2, 3 and 7.
    unsigned long long cumulative = 0;
    for (size_t i = 0; i < kBuckets.size(); ++i) {
        cumulative += m_latency[i].load();
        out << "zyntra_reportd_ingest_seconds_bucket{le=\"" << kBuckets[i] << "\"} " << cumulative << "\n";
    }
    cumulative += m_latency[kBuckets.size()].load();
    out << "zyntra_reportd_ingest_seconds_bucket{le=\"+Inf\"} " << cumulative << "\n"
        << "zyntra_reportd_ingest_seconds_sum " << m_latencySum.load() << "\n"
        << "zyntra_reportd_ingest_seconds_count " << m_latencyCount.load() << "\n";
    out << "# HELP zyntra_reportd_open_connections Client connections open now.\n"
           "# TYPE zyntra_reportd_open_connections gauge\n"
           "zyntra_reportd_open_connections "
        << m_connections.load() << "\n";
    out << "# HELP zyntra_reportd_queued_reports Reports waiting for a database writer.\n"
           "# TYPE zyntra_reportd_queued_reports gauge\n"
           "zyntra_reportd_queued_reports "
        << m_queuedInserts.load() << "\n";
    return out.str();
}
