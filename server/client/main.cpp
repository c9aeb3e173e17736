// zyntra-reportd-client: posts sealed reports to a report service.
//   seed --port P [--host H] [--ca PEM]       a fixed set: four machines, two models, runs over time
//   load --port P [--host H] [--ca PEM] --connections N --seconds S [--retry] [--ids-out FILE]
//        N clients post distinct reports for S seconds and print the rate and latencies;
//        with --retry a report without a success answer is sent again (same body) until it has one;
//        --timeline-out FILE lists the time of each success answer (ms since the start).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reportclient.h"
#include "samplereport.h"

namespace {

// The p-quantile of sorted values (0 when there are none).
double quantile(const std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return 0.0;
    // The index is p times the count, cut to a whole number, with no interpolation: of 4 values, p
    // 0.5 takes index 2, the third. The cap keeps the index in range when the product reaches the
    // count, as it does for p 1.
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
}

// One set of options for the three modes. The parser takes each option in any mode, and a mode
// passes over those it does not read: seed uses only host, port and ca.
struct Options {
    std::string mode;
    std::string host = "127.0.0.1";
    unsigned short port = 0;
    std::string ca;
    int connections = 64;
    double seconds = 10;
    bool retry = false;
    std::string idsOut;
    std::vector<std::string> targets;
    // 0 means not given, and fetch then runs for seconds. A value from the command line is raised
    // to at least 1, so it cannot be mistaken for that.
    long requests = 0;
    std::string timelineOut;
};

// A report counts as accepted only on status 200 with a reply that opens to a JSON object whose
// code is 0.
bool confirmed(const HttpResult &r)
{
    if (r.status != 200)
        return false;
    // Parsing with exceptions off turns malformed text into a discarded value, which is no object
    // and so gives false. A missing code reads as -1 and fails as well.
    const nlohmann::json reply = nlohmann::json::parse(openReply(r.body), nullptr, false);
    return reply.is_object() && reply.value("code", -1) == 0;
}

// Posts 2 models x 4 machines x 3 runs = 24 reports, one after another through one client. The
// first unconfirmed report ends it with 1, and those already posted are not withdrawn. Report ids
// are drawn afresh, so a second call posts 24 further reports for the same four installations.
int seed(const Options &o)
{
    struct Machine {
        const char *id;
        const char *cpu;
        int cpuScore;
        const char *gpu;
        int gpuScore;
    };
    const Machine machines[] = {
        {"7d3c1a52-0b8e-4d6f-9a41-3e5f2b7c9d10", "AMD Ryzen 9 7950X 16-Core Processor", 41000,
         "NVIDIA GeForce RTX 4090", 182000},
        {"2b9e4f17-6c3a-4e82-b5d0-8a1f7e6c4b23", "Intel(R) Core(TM) i7-12700K", 30500, "NVIDIA GeForce RTX 3060",
         96000},
        {"c81f0d6e-94b2-4a7c-8e35-1d2a6f9b0e47", "Intel(R) Core(TM) i5-10400", 18200, nullptr, 0},
        {"5e6a2c98-1f4d-4b3e-a7c9-0b8d2e5f6a71", "AMD Ryzen 5 5600G with Radeon Graphics", 22400,
         "AMD Radeon(TM) Graphics", 31000},
    };
    ReportClient client(o.host, o.port, o.ca);
    int posted = 0;
    for (int model = 0; model < 2; ++model) {
        // The machine's position, restarted for each model: every step moves the start times a day
        // later and the scores up a little. Start times reach from 15 days ago (i 0, run 0, model
        // 0) to an hour less than 2 days ago (i 3, run 2, model 1), so none lies in the future.
        int i = 0;
        for (const Machine &m : machines) {
            for (int run = 0; run < 3; ++run) {
                SampleRun s;
                s.installationId = m.id;
                s.model = model;
                // Runs over the last two weeks, reported now (a queued report may go out days later).
                s.startTime = nowSeconds() - 86400LL * (15 - run * 5 - i) + model * 3600;
                s.reportId = randomHex(32);
                // Runs of one machine spread a little; the larger model scores lower.
                const double factor = (model == 0 ? 0.55 : 1.0) * (1.0 + 0.03 * (run - 1) + 0.01 * i);
                // Scores are cut to whole numbers. The first machine's first run with model 0 has
                // the factor 0.55 * 0.97 = 0.5335, so its CPU score 41000 becomes 21873.
                s.cpu = SampleDevice{m.cpu, "AVX2", int(m.cpuScore * factor), int(12 * factor), 0.75,
                                     9.5 * factor, 80.0 * factor};
                // A machine with a null gpu sends a report with only its CPU filled in here.
                if (m.gpu)
                    s.gpu = SampleDevice{m.gpu, model == 0 ? "OpenCL" : "CUDA12.2", int(m.gpuScore * factor),
                                         int(60 * factor), 1.0, 58.0 * factor, 900.0 * factor};
                if (!confirmed(client.postReport(sealedBody(samplePayload(s))))) {
                    std::cerr << "zyntra-reportd-client: error: a seed report was not confirmed\n";
                    return 1;
                }
                ++posted;
            }
            ++i;
        }
    }
    std::cout << "seeded " << posted << " reports\n";
    return 0;
}

// Each thread has its own client and collects into its own vectors, taking the mutex once when it
// ends, so that locking does not disturb the timing. The shared vectors are read only after all
// threads are joined.
int load(const Options &o)
{
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    // Two limits: after stopNew no new report is begun, while with --retry one already begun may
    // be resent until giveUp. With 10 seconds, that is 10 s and 40 s after the start.
    const auto stopNew = start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(o.seconds));
    const auto giveUp = stopNew + std::chrono::seconds(30);
    std::mutex mutex;
    std::vector<double> latencies;
    std::vector<std::string> ids;
    std::vector<double> successAt;  // ms since the start, one per success answer
    // Counts attempts, not reports: one that succeeds at the fourth try adds three. unconfirmed
    // counts the reports given up under --retry.
    std::atomic<long> failures{0};
    std::atomic<long> unconfirmed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < o.connections; ++t) {
        threads.emplace_back([&, t] {
            ReportClient client(o.host, o.port, o.ca);
            std::vector<double> mine;
            std::vector<std::string> myIds;
            std::vector<double> myTimes;
            SampleRun run;
            // The thread number keeps the installations of one call apart, the random part those
            // of separate calls.
            run.installationId = "load-" + std::to_string(t) + "-" + randomHex(8);
            run.cpu = SampleDevice{"Load CPU " + std::to_string(t % 8), "AVX2", 20000 + t, 10, 0.75, 9.0, 80.0};
            long n = 0;
            const std::int64_t firstStart = nowSeconds() - 3600;
            while (clock::now() < stopNew) {
                run.startTime = firstStart + n++;
                run.reportId = randomHex(32);
                // Built before the retry loop, so a report whose answer got lost goes out again
                // under its own id and not as a new one.
                const std::string body = sealedBody(samplePayload(run));
                bool done = false;
                while (!done) {
                    // Taken anew for each attempt: the latency covers the successful one alone,
                    // without earlier failures or the pauses between them.
                    const auto sent = clock::now();
                    const HttpResult r = client.postReport(body);
                    if (confirmed(r)) {
                        mine.push_back(std::chrono::duration<double, std::milli>(clock::now() - sent).count());
                        myIds.push_back(run.reportId);
                        myTimes.push_back(std::chrono::duration<double, std::milli>(clock::now() - start).count());
                        done = true;
                    } else {
                        ++failures;
                        // Without --retry the first failure drops this report and the outer loop
                        // goes on with the next. The time limit is looked at only after a failure,
                        // so a success that arrives late still counts.
                        if (!o.retry || clock::now() > giveUp) {
                            if (o.retry)
                                ++unconfirmed;
                            break;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                }
            }
            std::lock_guard<std::mutex> lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
            ids.insert(ids.end(), myIds.begin(), myIds.end());
            successAt.insert(successAt.end(), myTimes.begin(), myTimes.end());
        });
    }
    for (auto &th : threads)
        th.join();
    // Runs until the last thread has ended, so the rate below also spreads over the time spent on
    // answers and retries after stopNew.
    const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
    std::sort(latencies.begin(), latencies.end());
    const auto pct = [&](double p) { return quantile(latencies, p); };
    if (!o.idsOut.empty()) {
        // Ids stand in blocks, one per thread in the order the threads ended, not in the order of
        // acceptance.
        std::ofstream out(o.idsOut, std::ios::trunc);
        for (const std::string &id : ids)
            out << id << "\n";
    }
    // The longest stretch in which no connection got a success answer: what a fault costs.
    std::sort(successAt.begin(), successAt.end());
    // The wait for the first success counts as a gap, and without any success the whole run does.
    // Successes at 20, 50 and 400 ms give 350.
    double longestGap = successAt.empty() ? elapsed * 1000.0 : successAt.front();
    for (size_t i = 1; i < successAt.size(); ++i)
        longestGap = std::max(longestGap, successAt[i] - successAt[i - 1]);
    if (!o.timelineOut.empty()) {
        std::ofstream out(o.timelineOut, std::ios::trunc);
        for (const double t : successAt)
            out << static_cast<long long>(t) << "\n";
    }
    std::printf("connections      %d\n", o.connections);
    std::printf("seconds          %.1f\n", elapsed);
    std::printf("accepted         %zu\n", latencies.size());
    std::printf("failed answers   %ld\n", failures.load());
    std::printf("never confirmed  %ld\n", unconfirmed.load());
    std::printf("reports/s        %.0f\n", static_cast<double>(latencies.size()) / elapsed);
    std::printf("latency p50 ms   %.2f\n", pct(0.50));
    std::printf("latency p99 ms   %.2f\n", pct(0.99));
    std::printf("latency max ms   %.2f\n", latencies.empty() ? 0.0 : latencies.back());
    std::printf("longest gap ms   %.0f\n", longestGap);
    return 0;
}

// Sends GET requests from several threads and returns 1 when any answer was not 200, so a script
// can use the exit status as a check.
int fetch(const Options &o)
{
    using clock = std::chrono::steady_clock;
    if (o.targets.empty()) {
        std::cerr << "zyntra-reportd-client: error: fetch needs --target\n";
        return 2;
    }
    const auto start = clock::now();
    const auto until = start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(o.seconds));
    std::atomic<long> issued{0};
    std::atomic<long> notOk{0};
    std::mutex mutex;
    std::vector<double> latencies;
    std::vector<std::thread> threads;
    for (int t = 0; t < o.connections; ++t) {
        threads.emplace_back([&, t] {
            ReportClient client(o.host, o.port, o.ca);
            std::vector<double> mine;
            // Thread t begins at target t and steps by the number of connections, which spreads
            // the targets over the threads. With 3 targets and 2 connections, thread 0 asks for 0,
            // 2, 1 and thread 1 for 1, 0, 2.
            for (long n = t;; n += o.connections) {
                // The shared counter hands out each request once, so all threads together send
                // exactly o.requests; the increment that ends a thread sends nothing. The time
                // limit does not apply then.
                if (o.requests > 0 ? issued++ >= o.requests : clock::now() >= until)
                    break;
                const auto sent = clock::now();
                const HttpResult r = client.request("GET", o.targets[static_cast<size_t>(n) % o.targets.size()]);
                // Every answer is timed here, whatever its status, unlike in load.
                mine.push_back(std::chrono::duration<double, std::milli>(clock::now() - sent).count());
                if (r.status != 200)
                    ++notOk;
            }
            std::lock_guard<std::mutex> lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (auto &th : threads)
        th.join();
    const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
    std::sort(latencies.begin(), latencies.end());
    std::printf("requests         %zu\n", latencies.size());
    std::printf("not 200          %ld\n", notOk.load());
    std::printf("requests/s       %.0f\n", static_cast<double>(latencies.size()) / elapsed);
    std::printf("latency p50 ms   %.2f\n", quantile(latencies, 0.50));
    std::printf("latency p99 ms   %.2f\n", quantile(latencies, 0.99));
    std::printf("latency max ms   %.2f\n", latencies.empty() ? 0.0 : latencies.back());
    return notOk.load() == 0 ? 0 : 1;
}

}  // namespace

// Returns 2 for a command line it cannot use, and otherwise what the chosen mode returns. The
// mode's name is checked last, after the options and the port.
int main(int argc, char **argv)
{
    Options o;
    if (argc < 2) {
        std::cerr << "usage: zyntra-reportd-client seed|load|fetch --port P [options]\n";
        return 2;
    }
    o.mode = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but stands last matches no branch and is reported as
        // unknown.
        const bool hasValue = i + 1 < argc;
        if (a == "--retry")
            o.retry = true;
        else if (a == "--host" && hasValue)
            o.host = argv[++i];
        else if (a == "--port" && hasValue)
            o.port = static_cast<unsigned short>(std::atoi(argv[++i]));
        else if (a == "--ca" && hasValue)
            o.ca = argv[++i];
        else if (a == "--connections" && hasValue)
            o.connections = std::max(1, std::atoi(argv[++i]));
        else if (a == "--seconds" && hasValue)
            o.seconds = std::atof(argv[++i]);
        else if (a == "--ids-out" && hasValue)
            o.idsOut = argv[++i];
        else if (a == "--target" && hasValue)
            o.targets.push_back(argv[++i]);
        else if (a == "--requests" && hasValue)
            o.requests = std::max(1L, std::atol(argv[++i]));
        else if (a == "--timeline-out" && hasValue)
            o.timelineOut = argv[++i];
        else {
            std::cerr << "zyntra-reportd-client: error: unknown option " << a << "\n";
            return 2;
        }
    }
    // Also catches a --port value that is not a number, since atoi gives 0 for it.
    if (o.port == 0) {
        std::cerr << "zyntra-reportd-client: error: --port is required\n";
        return 2;
    }
    if (o.mode == "seed")
        return seed(o);
    if (o.mode == "load")
        return load(o);
    if (o.mode == "fetch")
        return fetch(o);
    std::cerr << "zyntra-reportd-client: error: unknown mode " << o.mode << "\n";
    return 2;
}
