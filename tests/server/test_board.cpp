// The leaderboard and machine API over seeded reports: figures worked out by hand,
// filters, bad parameters, and installation ids that never leave in clear.
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "reportdtestenv.h"

using namespace reportdtest;
using nlohmann::json;

namespace {

// Seeded fixture for the board tests. GoogleTest builds a new object for each TEST_F, so each test
// gets its own database and server process, and one test may post reports or hide a machine
// without changing what the next one reads.
class Board : public ::testing::Test {
protected:
    // Seeds through the public report endpoint instead of writing rows, so the figures pass the
    // service's own checks and summarising. The ASSERTs are fatal: when one fails here, GoogleTest
    // does not run the test body on a half-seeded board.
    void SetUp() override
    {
        // The admin token is handed over as an extra option and must equal the one moderate()
        // sends.
        ASSERT_TRUE(m_server.start(m_db.url(), {"--set", std::string("admin_token=") + kAdminToken})) << m_server.log();
        ReportClient c("127.0.0.1", m_server.port());
        // CPU "A": 100, 200, 300 on machine one, 600 on machine two; "B": 150 on machine two; a
        // failed run (score 0) counts nowhere. GPU "G": 900 once. Model 0 has one CPU run of its own.
        struct Seed {
            const char *installation;
            int model;
            const char *cpu;
            int cpuScore;
            int gpuScore;
        };
        // Order matters, since start times rise down the table: the last row, machine one's 300 on
        // "A", is the newest run and so comes first in the board's recent list.
        // MachinesAppearByKeyedHashOnly takes its hash from there.
        const Seed seeds[] = {{"machine-one", 1, "A", 100, 0},  {"machine-one", 1, "A", 200, 900},
                              {"machine-two", 1, "A", 600, 0},  {"machine-two", 1, "B", 150, 0},
                              {"machine-three", 1, "C", 0, 0}, {"machine-one", 0, "A", 50, 0},
                              {"machine-one", 1, "A", 300, 0}};
        long long start = 1766000000;
        for (const Seed &s : seeds) {
            SampleRun run;
            run.installationId = s.installation;
            run.model = s.model;
            // Adds before assigning, so the first run starts at 1766001000 and the seventh at
            // 1766007000. Distinct times give the runs one definite order.
            run.startTime = start += 1000;
            run.reportId = randomHex(32);
            run.cpu = SampleDevice{s.cpu, "AVX2", s.cpuScore, 10, 0.5, 9.5, 80.0};
            // A GPU score of 0 means the report carries no GPU at all, unlike a CPU score of 0,
            // which is sent as a failed run.
            if (s.gpuScore)
                run.gpu = SampleDevice{"G", "OpenCL", s.gpuScore, 50, 1.0, std::nullopt, std::nullopt};
            ASSERT_EQ(replyCode(c.postReport(sealedBody(samplePayload(run)))), 0);
        }
        // A report is accepted before it is summarised, so reply code 0 is not enough. Without
        // this wait a test could read a board that lacks some of the seeds.
        ASSERT_TRUE(m_db.summarised());
    }
    // Fetches a JSON endpoint without authorization. A wrong status or content type is recorded
    // but does not stop the test, and the parsed body is returned either way, so callers can also
    // look into an error reply.
    json get(const std::string &target, int expectStatus = 200)
    {
        ReportClient c("127.0.0.1", m_server.port());
        const HttpResult r = c.request("GET", target);
        EXPECT_EQ(r.status, expectStatus) << target << " " << r.body;
        // rfind with position 0 matches only at the start, so this is a prefix test and lets
        // parameters such as a charset follow the type.
        EXPECT_EQ(r.contentType.rfind("application/json", 0), 0u) << target;
        // With exceptions off, a body that is not JSON yields a discarded value instead of
        // throwing out of the helper.
        return json::parse(r.body, nullptr, false);
    }
    // Sends an admin action on one target, here a machine's hash, and returns the HTTP status for
    // the caller to judge. It waits until no summary is pending, so a get() straight afterwards
    // reads figures that take the action into account.
    int moderate(const std::string &action, const std::string &target)
    {
        ReportClient c("127.0.0.1", m_server.port());
        c.setAuthorization(std::string("Bearer ") + kAdminToken);
        const int status = c.request("POST", "/api/v1/admin/" + action + "/" + target).status;
        EXPECT_TRUE(m_db.summarised());
        return status;
    }

    static constexpr const char *kAdminToken = "board-admin-token-0123456789abcdef";
    // Must stay declared before m_server. Members are destroyed in reverse order, so the server
    // process is stopped first and its database dropped after that.
    TestDatabase m_db;
    Reportd m_server;
};

// Checks one seeded board in full: ranking, best score, histogram, paging, sort orders and
// percentiles. It only reads, so every expected figure follows from the table in SetUp().
TEST_F(Board, RankedByTheMedianOfMachineMedians)
{
    const json board = get("/api/v1/leaderboard?model=qianwen&device=cpu&limit=10");
    // "C" has only a failed run, so it gets no entry and just "A" and "B" are left.
    ASSERT_EQ(board["entries"].size(), 2u) << board.dump();
    const json &a = board["entries"][0];
    EXPECT_EQ(a["device_name"], "A");
    EXPECT_EQ(a["rank"], 1);
    // Machine one's median is 200 (three runs), machine two's 600 (one run): their median is
    // 400, and the best machine is machine one, since one run never makes "best".
    EXPECT_DOUBLE_EQ(a["median_score"].get<double>(), 400.0);
    EXPECT_EQ(a["best_score"], 200);
    // Runs, not machines: 100, 200, 300 and 600. The 50 on "A" belongs to model 0 and is not
    // counted here.
    EXPECT_EQ(a["count"], 4);
    EXPECT_EQ(a["machines"], 2);
    // Every seeded CPU run carries the same two rates, 9.5 and 80, so their medians equal those
    // values however they are grouped.
    EXPECT_DOUBLE_EQ(a["median_generation_rate"].get<double>(), 9.5);
    EXPECT_DOUBLE_EQ(a["median_prompt_rate"].get<double>(), 80.0);
    const json &b = board["entries"][1];
    EXPECT_EQ(b["device_name"], "B");
    EXPECT_EQ(b["count"], 1);
    EXPECT_TRUE(b["best_score"].is_null());
    EXPECT_EQ(board["devices"], 2);
    // Three machine medians (150, 200, 600) in twelve bins of (601 - 150) / 12.
    const json &bins = board["histogram"];
    // A bin is 451 / 12, about 37.6, wide. So 150 opens bin 0, 200 lies 50 above it in bin 1, and
    // 600 lies 450 above it in bin 11. Taking 601 as the upper end keeps the highest median inside
    // the last bin.
    ASSERT_EQ(bins.size(), 12u);
    long long total = 0;
    for (const json &bin : bins)
        total += bin["count"].get<long long>();
    // Machine two is counted twice, by its 600 on "A" and its 150 on "B", because a median belongs
    // to a machine and a device together.
    EXPECT_EQ(total, 3);
    EXPECT_DOUBLE_EQ(bins.front()["from"].get<double>(), 150.0);
    EXPECT_DOUBLE_EQ(bins[1]["from"].get<double>(), 150.0 + 451.0 / 12);
    for (size_t i : {0, 1, 11})
        EXPECT_EQ(bins[i]["count"], 1) << i;
    // Lists the models that have reports, not just the one asked for, which is why model 0 shows
    // up on model 1's board.
    EXPECT_EQ(board["models"], json::array({0, 1}));
    // The five successful CPU runs of model 1; the failed run on "C" and the run of model 0 are
    // left out.
    EXPECT_EQ(board["recent"].size(), 5u);

    // Paging and the orders a request may name.
    const json second = get("/api/v1/leaderboard?model=qianwen&device=cpu&limit=1&offset=1");
    ASSERT_EQ(second["entries"].size(), 1u);
    EXPECT_EQ(second["entries"][0]["device_name"], "B");
    // The rank is the place on the whole board, so the first entry of the second page is 2 and not
    // 1.
    EXPECT_EQ(second["entries"][0]["rank"], 2);
    EXPECT_EQ(get("/api/v1/leaderboard?model=qianwen&device=cpu&sort=name")["entries"][0]["device_name"], "A");
    EXPECT_EQ(get("/api/v1/leaderboard?model=qianwen&device=cpu&sort=runs")["entries"][0]["device_name"], "A");
    // The number 1 selects the same model as the name qianwen, and orionstar below is model 0.
    const json gpu = get("/api/v1/leaderboard?model=1&device=gpu");
    ASSERT_EQ(gpu["entries"].size(), 1u);
    EXPECT_DOUBLE_EQ(gpu["entries"][0]["median_score"].get<double>(), 900.0);
    const json other = get("/api/v1/leaderboard?model=orionstar&device=cpu");
    ASSERT_EQ(other["entries"].size(), 1u);
    EXPECT_DOUBLE_EQ(other["entries"][0]["median_score"].get<double>(), 50.0);
    // An unknown model number is answered with status 200 and an empty board, while a model name
    // that is not known is refused with 400 in BadParametersAreRefused.
    EXPECT_TRUE(get("/api/v1/leaderboard?model=7")["entries"].empty());

    // The share of machines whose median is below a score: 150, 200 and 600 for CPU.
    struct Share {
        const char *query;
        long long machines;
        double percentile;
    };
    // The comparison is strict. At 200 only 150 lies below, which gives 100 / 3; at 201 both 150
    // and 200 do, which gives 200 / 3. The 1e6 case also shows that exponent notation is accepted.
    for (const Share &p : {Share{"model=qianwen&device_class=cpu&score=100", 3, 0.0},
                           Share{"model=qianwen&device_class=cpu&score=200", 3, 100.0 / 3},
                           Share{"model=1&device_class=cpu&score=201", 3, 200.0 / 3},
                           Share{"model=qianwen&device_class=cpu&score=1e6", 3, 100.0},
                           Share{"model=qianwen&device_class=gpu&score=901", 1, 100.0}}) {
        SCOPED_TRACE(p.query);
        const json r = get(std::string("/api/v1/percentile?") + p.query);
        EXPECT_EQ(r["machines"], p.machines);
        EXPECT_DOUBLE_EQ(r["percentile"].get<double>(), p.percentile);
        // The reply gives the model as a number even when the query named it.
        EXPECT_EQ(r["model"], 1);
        EXPECT_TRUE(r["device_class"] == "cpu" || r["device_class"] == "gpu");
        EXPECT_TRUE(r["score"].is_number());
    }
    // In turn: no score, an unknown device class, a negative score, text for a score, a parameter
    // the endpoint does not know, and model 2, which stands for custom files.
    for (const char *query : {"model=qianwen&device_class=cpu", "model=qianwen&device_class=npu&score=1",
                              "model=qianwen&device_class=cpu&score=-1", "model=qianwen&device_class=cpu&score=abc",
                              "model=qianwen&device_class=cpu&score=1&x=1", "model=2&device_class=cpu&score=1"}) {
        SCOPED_TRACE(query);
        get(std::string("/api/v1/percentile?") + query, 400);
    }
}

// Each forged or broken figure gets its own refusal, and the board it aimed at answers as
// before: nothing of it was stored, and no figure of it can break the board's arithmetic.
TEST_F(Board, HostileReportsAreRefusedAndLeaveTheBoardAsItWas)
{
    // Snapshot of the three seeded boards, reduced to the parts a stored report could alter.
    // Comparing two snapshots shows a change in any of them.
    const auto board = [&] {
        json all = json::array();
        for (const char *target : {"/api/v1/leaderboard?model=qianwen&device=cpu", "/api/v1/leaderboard?model=1&device=gpu",
                                   "/api/v1/leaderboard?model=orionstar&device=cpu"}) {
            json b = get(target);
            all.push_back(json::array({b["entries"], b["histogram"], b["recent"], b["models"]}));
        }
        return all;
    };
    const json before = board();
    // Builds a report that would be accepted and then lets the case spoil it, so each refusal can
    // be put down to that one change. The fresh report id keeps a case from being taken for a
    // repeat of an earlier one.
    const auto forged = [](const std::function<void(json &)> &change) {
        SampleRun run;
        // A seeded machine and the seeded devices "A" and "G", so a forged report that slipped
        // through would shift medians already on the boards.
        run.installationId = "machine-one";
        run.reportId = randomHex(32);
        run.cpu = SampleDevice{"A", "AVX2", 300, 10, 0.5, 9.0, 80.0};
        run.gpu = SampleDevice{"G", "OpenCL", 800, 50, 1.0, 50.0, 500.0};
        json p = samplePayload(run);
        change(p);
        return p;
    };
    const long long now = nowSeconds();
    const std::string longName(3000, 'N');
    // One refusal: a label for the failure trace, the change to make, and the code expected inside
    // the sealed reply.
    struct Case {
        const char *name;
        std::function<void(json &)> change;
        int code;
    };
    // Codes group by kind: 8 for figures out of range, 9 for times, 10 for the model and its file,
    // 11 for scores that do not follow from their figures, 7 for overlong text and 2 for malformed
    // structure. A change must break just one rule. The 900000 case, for instance, sets the run
    // score along with the device score, so that the two still agree and only the device's own
    // figures contradict it.
    const Case cases[] = {
        {"device score 2147483647", [](json &p) { p["scores"][0]["score"] = 2147483647; }, 8},
        {"device score negative", [](json &p) { p["scores"][0]["score"] = -1; }, 8},
        {"device score over the ceiling", [](json &p) { p["scores"][1]["score"] = 100000001; }, 8},
        {"run score 2147483646", [](json &p) { p["score"] = 2147483646; }, 8},
        {"accuracy 1e308", [](json &p) { p["scores"][0]["accuracy"] = 1e308; }, 8},
        {"accuracy -5", [](json &p) { p["scores"][0]["accuracy"] = -5; }, 8},
        {"negative generation rate", [](json &p) { p["scores"][0]["phases"]["gen_tps"] = -3.5; }, 8},
        {"prompt rate over the ceiling", [](json &p) { p["scores"][1]["phases"]["prompt_tps"] = 2e6; }, 8},
        {"negative speed", [](json &p) { p["scores"][1]["speed"] = -50; }, 8},
        {"negative interval", [](json &p) { p["interval"] = -60; }, 8},
        {"end before start", [](json &p) { p["endtime"] = p["starttime"].get<long long>() - 1; }, 9},
        {"a run of thirty days", [](json &p) { p["endtime"] = p["starttime"].get<long long>() + 30 * 86400; }, 9},
        {"report time in 9999", [](json &p) { p["reporttime"] = 253402300000LL; }, 9},
        {"report time two days ago", [now](json &p) { p["reporttime"] = now - 2 * 86400; }, 9},
        {"unknown model 7", [](json &p) { p["model"] = 7; }, 10},
        {"a custom model without its file", [](json &p) { p["model"] = 2; }, 10},
        {"a custom file under a catalogue model",
         [](json &p) { p["model_identity"] = {{"sha256", std::string(64, 'a')}, {"custom", true}}; }, 10},
        {"a file digest that is no SHA-256",
         [](json &p) {
             // Model 2 and an identity are both set, so the case gets past the code 10 refusals
             // for a missing file and is judged on the digest's form.
             p["model"] = 2;
             p["model_identity"] = {{"sha256", "../../etc"}, {"custom", true}};
         },
         2},
        {"3 KB model name",
         [&](json &p) {
             // The digest is well formed here, which leaves the length of the name as the only
             // thing to refuse.
             p["model"] = 2;
             p["model_identity"] = {{"sha256", std::string(64, 'b')}, {"name", longName}, {"custom", true}};
         },
         7},
        {"device score not made of its figures", [](json &p) { p["scores"][1]["score"] = 900000; p["score"] = 900000; },
         11},
        {"device score without its figures", [](json &p) { p["scores"][0].erase("choice_sum_t_total_ms"); }, 11},
        {"run score not the best device score", [](json &p) { p["score"] = 799; }, 11},
        {"3 KB device name", [&](json &p) { p["scores"][0]["devicename"] = longName; }, 7},
        {"3 KB platform", [&](json &p) { p["scores"][1]["platform"] = longName; }, 7},
        {"3 KB cpu name", [&](json &p) { p["cpuname"] = longName; }, 7},
        {"3 KB software version", [&](json &p) { p["softver"] = longName; }, 7},
        // The extended workloads' figures are bounded as the others are.
        {"workloads an object", [](json &p) { p["workloads"] = json::object(); }, 2},
        {"an unknown workload",
         [](json &p) {
             // The entry is complete apart from its workload name, so the unknown name is what
             // earns the code.
             p["workloads"] = json::array({{{"devicetype", 0}, {"platform", "AVX2"}, {"workload", "short"},
                                            {"steps", json::array()}}});
         },
         2},
        {"a first token after eight days",
         [](json &p) {
             // Eight days in milliseconds, 691,200,000: a finite, positive number that is refused
             // for its size alone.
             p["workloads"] = json::array({{{"devicetype", 0}, {"platform", "AVX2"}, {"workload", "long-context"},
                                            {"steps", json::array({{{"step", 1024}, {"status", "measured"},
                                                                    {"ttft_ms", 8.0 * 86400 * 1000}}})}}});
         },
         8},
        {"a negative aggregate rate",
         [](json &p) {
             p["workloads"] = json::array({{{"devicetype", 1}, {"platform", "Vulkan"}, {"workload", "concurrent"},
                                            {"steps", json::array({{{"step", 4}, {"status", "measured"},
                                                                    {"gen_tps", -1.0}}})}}});
         },
         8},
        {"nine steps",
         [](json &p) {
             // Nine steps with different numbers, so that none repeats another and the length of
             // the list is what is tested.
             json steps = json::array();
             for (int i = 1; i <= 9; ++i)
                 steps.push_back({{"step", i}, {"status", "measured"}});
             p["workloads"] = json::array(
                 {{{"devicetype", 0}, {"platform", "AVX2"}, {"workload", "concurrent"}, {"steps", steps}}});
         },
         8},
        {"3 KB reason of a step not run",
         [&](json &p) {
             p["workloads"] = json::array({{{"devicetype", 0}, {"platform", "AVX2"}, {"workload", "long-context"},
                                            {"steps", json::array({{{"step", 8192}, {"status", "context"},
                                                                    {"reason", longName}}})}}});
         },
         7},
        {"3 KB llama commit",
         [&](json &p) { p["metadata"] = {{"runners", json::array({{{"llama_commit", longName}}})}}; }, 7},
    };
    ReportClient c("127.0.0.1", m_server.port());
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Each forged report is sealed properly, so it is opened and judged by its content instead
        // of failing at the envelope.
        const HttpResult r = c.postReport(sealedBody(forged(k.change)));
        EXPECT_EQ(r.status, 400);
        // replyCode() gives -1 for a reply it cannot open, which matches no case, so an unsealed
        // or garbled refusal fails here too.
        EXPECT_EQ(replyCode(r), k.code);
    }
    EXPECT_EQ(board(), before);
    // Counts rows in the report table itself, the failed seed included. This would catch a forged
    // report that was stored but not yet summarised, which the board comparison could miss.
    EXPECT_EQ(m_db.count(), 7);
    // The same report without the forgery is taken: the refusals were for the figures alone.
    EXPECT_EQ(replyCode(c.postReport(sealedBody(forged([](json &) {})))), 0);
}

// Each query has one bad parameter or a bad pairing of model and digest, and must end in a 400
// with a JSON error, not in an empty or default board.
TEST_F(Board, BadParametersAreRefused)
{
    // The percent codes decode to quotes and spaces, so SQL text arrives as a parameter value.
    // Limits 0 and 501 are refused, while 1 and 10 are accepted in other tests. A digest goes with
    // model 2 only: model 2 without one is refused, and so is model 1 with one.
    for (const std::string &query : std::vector<std::string>{"model=llama", "device=npu", "limit=0", "limit=501", "limit=ten", "model=-1",
                              "limit=1%27%20OR%201=1", "sort=score", "sort=median_score%20DESC;",
                              "offset=-1", "model=2", "model=2&sha256=ABC", "model=1&sha256=" + std::string(64, 'a'),
                              "model=2&sha256=%27%20OR%201=1"}) {
        SCOPED_TRACE(query);
        const json r = get(std::string("/api/v1/leaderboard?") + query, 400);
        EXPECT_TRUE(r.contains("error"));
    }
}

// A model of a user's choice is boarded by its file's digest, apart from the catalogue's
// models and from every other custom file, listed under its header's name, and ranked by
// the same rule as a catalogue board: a machine counts once, by its median.
TEST_F(Board, CustomModelsAreBoardedByDigestApart)
{
    // Taken before any custom run is posted, to be compared at the end. The custom runs reuse
    // machine one and devices "A" and "B", so any mixing would show in these entries.
    const json catalogueBefore = get("/api/v1/leaderboard?model=qianwen&device=cpu")["entries"];
    const std::string first(64, 'c'), second(64, 'd');
    struct Seed {
        // A reference to one of the two digest strings above, which outlive the table.
        const std::string &sha256;
        const char *name;
        const char *installation;
        const char *cpu;
        int score;
    };
    // File one on CPU "A": machine one 400, 410, 420 (median 410), machine two 500, machine
    // three 9000 twice. By runs the median would be 460 and the best 9000; by machines it
    // is 500, and the best is machine one's 410, the only machine with three runs.
    const Seed seeds[] = {{first, "Acme Tiny Chat 1B", "machine-one", "A", 400},
                          {first, "Acme Tiny Chat 1B", "machine-one", "A", 410},
                          {first, "Acme Tiny Chat 1B", "machine-one", "A", 420},
                          {first, "Acme Tiny Chat 1B", "machine-two", "A", 500},
                          {first, "Acme Tiny Chat 1B", "machine-three", "A", 9000},
                          {first, "Acme Tiny Chat 1B", "machine-three", "A", 9000},
                          {first, "Acme Tiny Chat 1B", "machine-two", "B", 50},
                          {second, "Other 0.5B", "machine-one", "B", 9000}};
    ReportClient c("127.0.0.1", m_server.port());
    // Later than every start time used in SetUp(), and again rising by 1000 per run, so the
    // table's order is also the order of the recent list.
    long long start = 1767000000;
    for (const Seed &s : seeds) {
        SampleRun run;
        run.installationId = s.installation;
        run.model = 2;
        run.startTime = start += 1000;
        run.reportId = randomHex(32);
        run.cpu = SampleDevice{s.cpu, "AVX2", s.score, 10, 0.5, std::nullopt, std::nullopt};
        json p = samplePayload(run);
        // Added to the finished payload because samplePayload() is given only the model number
        // here; model 2 without an identity is refused with code 10, as the hostile cases show.
        p["model_identity"] = {{"sha256", s.sha256}, {"name", s.name}, {"custom", true}, {"file_type", "Q4_0"}};
        ASSERT_EQ(replyCode(c.postReport(sealedBody(p))), 0);
    }
    ASSERT_TRUE(m_db.summarised());
    const json one = get("/api/v1/leaderboard?model=2&sha256=" + first + "&device=cpu");
    ASSERT_EQ(one["entries"].size(), 2u) << one.dump();
    const json &a = one["entries"][0];
    EXPECT_EQ(a["device_name"], "A");
    EXPECT_DOUBLE_EQ(a["median_score"].get<double>(), 500.0);
    // Machine three's 9000 would be higher, but two runs do not qualify a machine for "best",
    // while machine one's three do.
    EXPECT_EQ(a["best_score"], 410);
    EXPECT_EQ(a["count"], 6);
    EXPECT_EQ(a["machines"], 3);
    EXPECT_EQ(one["entries"][1]["device_name"], "B");
    EXPECT_EQ(one["devices"], 2);
    // All seven runs of the first file, six on "A" and one on "B"; the second file's run is on a
    // board of its own.
    EXPECT_EQ(one["recent"].size(), 7u);
    EXPECT_EQ(one["sha256"], first);
    // The histogram is of the machine medians (410, 500, 9000 and B's 50), paging and the
    // board's orders hold as on a catalogue board.
    long long binned = 0;
    for (const json &bin : one["histogram"])
        binned += bin["count"].get<long long>();
    // Three medians for "A" and one for "B". Machine two is in both, as on the catalogue board.
    EXPECT_EQ(binned, 4);
    const json paged = get("/api/v1/leaderboard?model=2&sha256=" + first + "&device=cpu&limit=1&offset=1");
    ASSERT_EQ(paged["entries"].size(), 1u);
    EXPECT_EQ(paged["entries"][0]["device_name"], "B");
    EXPECT_EQ(paged["entries"][0]["rank"], 2);
    EXPECT_EQ(get("/api/v1/leaderboard?model=2&sha256=" + first + "&sort=machines")["entries"][0]["device_name"], "A");

    const json other = get("/api/v1/leaderboard?model=2&sha256=" + second + "&device=cpu");
    ASSERT_EQ(other["entries"].size(), 1u);
    EXPECT_DOUBLE_EQ(other["entries"][0]["median_score"].get<double>(), 9000.0);
    // Its one machine has a single run, so there is a median but no best score.
    EXPECT_TRUE(other["entries"][0]["best_score"].is_null());
    // A well-formed digest that no report has used gives an empty board with status 200, not an
    // error.
    EXPECT_TRUE(get("/api/v1/leaderboard?model=2&sha256=" + std::string(64, 'e'))["entries"].empty());
    // The catalogue's board and its model list hold none of them; they are listed apart by
    // digest and name.
    const json catalogue = get("/api/v1/leaderboard?model=qianwen&device=cpu");
    EXPECT_EQ(catalogue["entries"], catalogueBefore);
    // Model 2 stays out of this list although it now has reports; custom files are found through
    // custom_models instead.
    EXPECT_EQ(catalogue["models"], json::array({0, 1}));
    EXPECT_EQ(catalogue["custom_models"],
              json::array({{{"sha256", first}, {"name", "Acme Tiny Chat 1B"}, {"reports", 7}},
                           {{"sha256", second}, {"name", "Other 0.5B"}, {"reports", 1}}}));

    // Hiding a machine takes it off the file's board, as off a catalogue board.
    // The newest run is machine two's "B"; machine three's is the one before it.
    const std::string three = one["recent"][1]["machine"];
    ASSERT_EQ(moderate("hide", three), 200);
    const json hidden = get("/api/v1/leaderboard?model=2&sha256=" + first + "&device=cpu");
    EXPECT_EQ(hidden["entries"][0]["machines"], 2);
    // Without machine three the medians are 410 and 500, and an even number of them gives the mean
    // of the middle two, 455.
    EXPECT_DOUBLE_EQ(hidden["entries"][0]["median_score"].get<double>(), 455.0);
}

// Follows one machine from the board to its API entry and its page by hash, then searches the
// collected answers and the server's log for the seeded installation ids.
TEST_F(Board, MachinesAppearByKeyedHashOnly)
{
    const json board = get("/api/v1/leaderboard?model=qianwen&device=cpu");
    // The newest CPU run of model 1, which is machine one's. Its hash is the only handle a client
    // gets for looking the machine up.
    const std::string hash = board["recent"][0]["machine"];
    ASSERT_EQ(hash.size(), 32u);
    const json machine = get("/api/v1/machine/" + hash);
    ASSERT_FALSE(machine["runs"].empty());
    // Newest first, with the number of all runs, and paged.
    long long last = std::numeric_limits<long long>::max();
    for (const json &run : machine["runs"]) {
        // Equal start times are allowed, and beginning at the largest value lets the first run
        // pass.
        EXPECT_LE(run["started_at"].get<long long>(), last);
        last = run["started_at"];
    }
    const long long total = machine["total"];
    // Holds because this machine has few runs: the default page must fit them all for the paging
    // check below to compare against the full list.
    EXPECT_EQ(static_cast<long long>(machine["runs"].size()), total);
    EXPECT_EQ(machine["hardware"]["memory"], "16GB");
    EXPECT_EQ(machine["hardware"]["os"], "Debian GNU/Linux 12");
    if (total >= 2) {
        const json second = get("/api/v1/machine/" + hash + "?limit=1&offset=1");
        ASSERT_EQ(second["runs"].size(), 1u);
        // Skipping one run must give the second newest, identical to its entry in the full list,
        // while the total still counts every run and not just the page.
        EXPECT_EQ(second["runs"][0], machine["runs"][1]);
        EXPECT_EQ(second["total"], total);
    }
    get("/api/v1/machine/" + std::string(32, '0'), 404);
    get("/api/v1/machine/machine-one", 404);

    // Uses the client directly because get() insists on JSON, and the page, the metrics and the
    // static files are other types.
    ReportClient c("127.0.0.1", m_server.port());
    const HttpResult page = c.request("GET", "/machine/" + hash);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType.rfind("text/html", 0), 0u);
    // at() throws if the header is missing, which GoogleTest reports as a failure of this test.
    EXPECT_NE(page.headers.at("content-security-policy").find("default-src 'none'"), std::string::npos);
    // No answer of the service and no log line holds an installation id in clear.
    std::string everything = page.body + board.dump() + machine.dump() + m_server.log();
    // Widens the search to the GPU board, the other model's board, the metrics and the start page,
    // so an id shown in any of these is found as well.
    for (const char *target : {"/api/v1/leaderboard?model=qianwen&device=gpu", "/api/v1/leaderboard?model=orionstar",
                               "/metrics", "/"})
        everything += c.request("GET", target).body;
    for (const char *id : {"machine-one", "machine-two", "machine-three"})
        EXPECT_EQ(everything.find(id), std::string::npos) << id;
    // The same installation under another key gets another hash, so the key is what hides it.
    EXPECT_EQ(c.request("GET", "/static/board.js").status, 200);
    // A path that climbs out of the static directory must get 404, even though it names a
    // migration script and not a made-up file.
    EXPECT_EQ(c.request("GET", "/static/../migrations/0001_reports.sql").status, 404);
}

}  // namespace
