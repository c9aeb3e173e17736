// What one person with the client's sealing key can and cannot do: forged reports that are
// consistent are rate-limited and held back, inconsistent ones refused, and a moderator
// behind the admin token releases runs and hides machines, each action audited.
#include <gtest/gtest.h>

#include "reportdtestenv.h"

using namespace reportdtest;
using nlohmann::json;

namespace {

constexpr const char *kAdminToken = "test-admin-token-0123456789abcdef";

class Trust : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The honest machines all report from this one address, so its allowance is wide here.
        ASSERT_TRUE(m_server.start(m_db.url(), {"--set", "rate_address_burst=100000", "--set",
                                                "admin_token=" + std::string(kAdminToken)}))
            << m_server.log();
        ReportClient c("127.0.0.1", m_server.port());
        // Two devices, 22 machines each, three runs a machine around its own median.
        for (int i = 0; i < kMachines; ++i)
            for (int run = 0; run < 3; ++run)
                for (const auto &[device, base] : {std::pair<const char *, int>{"Honest A", 1000}, {"Honest B", 800}}) {
                    SampleRun r;
                    r.installationId = std::string(device) + "-machine-" + std::to_string(i);
                    r.reportId = randomHex(32);
                    r.startTime = nowSeconds() - 3600 + run * 60;
                    r.cpu = SampleDevice{device, "AVX2", base + 5 * i + 10 * (run - 1), 10, 0.75, 9.0, 80.0};
                    ASSERT_EQ(replyCode(c.postReport(sealedBody(samplePayload(r)))), 0);
                }
        ASSERT_TRUE(m_db.summarised());
    }
    json get(const std::string &target, int status = 200)
    {
        ReportClient c("127.0.0.1", m_server.port());
        const HttpResult r = c.request("GET", target);
        EXPECT_EQ(r.status, status) << target << " " << r.body;
        return json::parse(r.body, nullptr, false);
    }
    HttpResult admin(const std::string &method, const std::string &path, const std::string &token = kAdminToken)
    {
        ReportClient c("127.0.0.1", m_server.port());
        c.setAuthorization("Bearer " + token);
        return c.request(method, "/api/v1/admin/" + path);
    }
    json board() { return get("/api/v1/leaderboard?model=qianwen&device=cpu")["entries"]; }

    static constexpr int kMachines = 22;
    TestDatabase m_db;
    Reportd m_server;
};

TEST_F(Trust, TwoHundredConsistentForgeriesMoveNoRankAndNoBest)
{
    const json before = board();
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0]["device_name"], "Honest A");
    EXPECT_EQ(before[0]["machines"], kMachines);
    EXPECT_EQ(before[1]["best_score"], 800 + 5 * (kMachines - 1));
    const json percentileBefore = get("/api/v1/percentile?model=qianwen&device_class=cpu&score=1000");

    // One installation claims ten times the device's figures, consistently made.
    ReportClient c("127.0.0.1", m_server.port());
    int stored = 0;
    int limited = 0;
    for (int i = 0; i < 200; ++i) {
        SampleRun r;
        r.installationId = "forger";
        r.reportId = randomHex(32);
        r.cpu = SampleDevice{"Honest B", "AVX2", 8000 + i, 10, 0.75, 90.0, 800.0};
        const HttpResult res = c.postReport(sealedBody(samplePayload(r)));
        if (res.status == 429) {
            ++limited;
            EXPECT_EQ(replyCode(res), 12);
            EXPECT_GE(std::stoi(res.headers.at("retry-after")), 1);
        } else {
            EXPECT_EQ(replyCode(res), 0);
            ++stored;
        }
    }
    EXPECT_LE(stored, 30);  // the installation's burst
    EXPECT_EQ(stored + limited, 200);
    ASSERT_TRUE(m_db.summarised());
    // What got through is held back for review, out of the board and the percentiles.
    EXPECT_EQ(m_db.count("held"), stored);
    EXPECT_EQ(board(), before);
    EXPECT_EQ(get("/api/v1/percentile?model=qianwen&device_class=cpu&score=1000"), percentileBefore);

    // A score that does not follow from its figures is refused outright.
    json inconsistent = [] {
        SampleRun r;
        r.installationId = "another-forger";
        r.reportId = randomHex(32);
        r.cpu = SampleDevice{"Honest B", "AVX2", 900, 10, 0.75, 9.0, 80.0};
        return samplePayload(r);
    }();
    inconsistent["scores"][0]["score"] = 9000;
    inconsistent["score"] = 9000;
    EXPECT_EQ(replyCode(c.postReport(sealedBody(inconsistent))), 11);

    // The moderator sees the held runs and may release one; it then counts.
    const json held = json::parse(admin("GET", "held").body);
    ASSERT_EQ(static_cast<int>(held["held"].size()), stored);
    const long long id = held["held"][0]["id"];
    EXPECT_GT(std::abs(held["held"][0]["z"].get<double>()), 3.5);
    const HttpResult released = admin("POST", "release/" + std::to_string(id));
    EXPECT_EQ(released.status, 200) << released.body;
    EXPECT_EQ(json::parse(released.body)["changed"], true);
    ASSERT_TRUE(m_db.summarised());
    EXPECT_EQ(board()[1]["machines"], kMachines + 1);
}

TEST_F(Trust, ModerationNeedsTheTokenAndEveryActionIsAudited)
{
    for (const std::string &token : {std::string(), std::string("wrong"), std::string(kAdminToken) + "x",
                                     std::string(kAdminToken).substr(0, 20)}) {
        SCOPED_TRACE(token);
        EXPECT_EQ(admin("GET", "held", token).status, 401);
        EXPECT_EQ(admin("POST", "hide/" + std::string(32, 'a'), token).status, 401);
    }
    ReportClient plain("127.0.0.1", m_server.port());
    EXPECT_EQ(plain.request("GET", "/api/v1/admin/held").status, 401);
    EXPECT_EQ(admin("GET", "release/12x").status, 404);

    const std::string machine = get("/api/v1/leaderboard?model=qianwen&device=cpu")["recent"][0]["machine"];
    const json before = board();
    ASSERT_EQ(admin("POST", "hide/" + machine).status, 200);
    const json hidden = board();
    long long machinesBefore = 0;
    long long machinesHidden = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        machinesBefore += before[i]["machines"].get<long long>();
        machinesHidden += hidden[i]["machines"].get<long long>();
    }
    EXPECT_EQ(machinesHidden, machinesBefore - 1);
    EXPECT_EQ(json::parse(admin("GET", "held").body)["hidden_machines"], json::array({machine}));
    for (const json &r : get("/api/v1/leaderboard?model=qianwen&device=cpu")["recent"])
        EXPECT_NE(r["machine"], machine);
    ASSERT_EQ(admin("POST", "show/" + machine).status, 200);
    EXPECT_EQ(board(), before);

    const json audit = json::parse(admin("GET", "audit").body)["audit"];
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_EQ(audit[0]["action"], "show");
    EXPECT_EQ(audit[1]["action"], "hide");
    EXPECT_EQ(audit[1]["target"], machine);
    EXPECT_EQ(audit[1]["peer"], "127.0.0.1");
}

// Without an admin token in the settings there is no moderation API at all.
TEST(TrustOff, NoTokenNoModeration)
{
    TestDatabase db;
    Reportd server;
    ASSERT_TRUE(server.start(db.url())) << server.log();
    ReportClient c("127.0.0.1", server.port());
    EXPECT_EQ(c.request("GET", "/api/v1/admin/held").status, 404);
}

}  // namespace
