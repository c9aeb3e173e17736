// Report ingestion against a real zyntra-reportd and PostgreSQL: what is stored, that a
// repeated report is stored once, and that bad input is refused whole.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "reportdtestenv.h"
#include "reportstore.h"

using namespace reportdtest;
using nlohmann::json;

namespace {

// Google Test builds a new fixture for each test, so every test starts with its own TestDatabase
// and its own Reportd process. Tests post sealed reports through client(), then look at what
// arrived either in SQL, through row() and m_db.count(), or over HTTP from the service's own pages
// and metrics. Tests that need another configuration or an older schema start a further Reportd or
// TestDatabase beside these two.
class Ingest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so a service that did not start
    // shows up once, with its log, instead of as a string of failed requests.
    void SetUp() override { ASSERT_TRUE(m_server.start(m_db.url())) << m_server.log(); }
    ReportClient client() { return ReportClient("127.0.0.1", m_server.port()); }
    // exec1 throws unless the query gives exactly one row, so a call also checks that the table
    // holds a single report. The columns text is pasted into the statement as it stands, which is
    // what lets callers pass casts and expressions such as payload::text. The returned row keeps
    // its result data alive after the connection is closed.
    pqxx::row row(const std::string &columns)
    {
        pqxx::connection c(m_db.url());
        pqxx::nontransaction tx(c);
        return tx.exec1("SELECT " + columns + " FROM report");
    }

    // The database is declared before the service because members are destroyed in reverse order:
    // the Reportd object goes first, while the database it is connected to still exists.
    TestDatabase m_db;
    Reportd m_server;
};

TEST_F(Ingest, StoresOneRowWhoseColumnsMatchThePayloadAndARepeatOnce)
{
    const json payload = fullSample();
    // The sealed text is kept in a variable because the same bytes are posted a second time
    // further down.
    const std::string body = sealedBody(payload);
    ReportClient c = client();
    const HttpResult first = c.postReport(body);
    ASSERT_EQ(first.status, 200) << first.error << m_server.log();
    // The opened reply is compared as a whole string, so a change in member order or spacing fails
    // here too.
    EXPECT_EQ(openReply(first.body), R"({"code":0,"msg":"ok"})");

    // The checks below read the columns by position, so r[0] to r[24] must follow this list; a
    // column inserted in the middle shifts all the indexes after it. The timestamps are turned
    // into whole epoch seconds so that they compare directly with the integers in the payload.
    const pqxx::row r = row("report_id, tid, installation_id, installation_hash, extract(epoch FROM started_at)::bigint,"
                            " model, qver, score, softver, cpu_platform, cpu_device_name, cpu_score, cpu_speed,"
                            " cpu_accuracy, cpu_generation_rate, cpu_prompt_rate, gpu_platform, gpu_device_name,"
                            " gpu_score, gpu_speed, gpu_accuracy, gpu_generation_rate, gpu_prompt_rate, payload::text,"
                            " extract(epoch FROM reported_at)::bigint");
    EXPECT_EQ(r[0].as<std::string>(), payload["report_id"]);
    EXPECT_EQ(r[1].as<std::string>(), payload["tid"]);
    EXPECT_EQ(r[2].as<std::string>(), payload["uuid"]);
    EXPECT_EQ(r[3].as<std::string>().size(), 32u);
    EXPECT_EQ(r[4].as<long long>(), payload["starttime"].get<long long>());
    EXPECT_EQ(r[5].as<int>(), payload["model"].get<int>());
    EXPECT_EQ(r[6].as<std::string>(), payload["qver"]);
    EXPECT_EQ(r[7].as<int>(), payload["score"].get<int>());
    EXPECT_EQ(r[8].as<std::string>(), payload["softver"]);
    // The sample lists the CPU first and the GPU second; the two entries of the array are spread
    // over the cpu_ and gpu_ columns of one row.
    const json &cpu = payload["scores"][0];
    const json &gpu = payload["scores"][1];
    EXPECT_EQ(r[9].as<std::string>(), cpu["platform"]);
    EXPECT_EQ(r[10].as<std::string>(), cpu["devicename"]);
    EXPECT_EQ(r[11].as<int>(), cpu["score"].get<int>());
    EXPECT_EQ(r[12].as<int>(), cpu["speed"].get<int>());
    EXPECT_DOUBLE_EQ(r[13].as<double>(), cpu["accuracy"].get<double>());
    EXPECT_DOUBLE_EQ(r[14].as<double>(), cpu["phases"]["gen_tps"].get<double>());
    EXPECT_DOUBLE_EQ(r[15].as<double>(), cpu["phases"]["prompt_tps"].get<double>());
    EXPECT_EQ(r[16].as<std::string>(), gpu["platform"]);
    EXPECT_EQ(r[17].as<std::string>(), gpu["devicename"]);
    EXPECT_EQ(r[18].as<int>(), gpu["score"].get<int>());
    EXPECT_EQ(r[19].as<int>(), gpu["speed"].get<int>());
    EXPECT_DOUBLE_EQ(r[20].as<double>(), gpu["accuracy"].get<double>());
    EXPECT_DOUBLE_EQ(r[21].as<double>(), gpu["phases"]["gen_tps"].get<double>());
    EXPECT_TRUE(r[22].is_null());  // sent no prompt rate
    // Both sides are compared as parsed JSON, so member order and spacing in the stored text do
    // not matter.
    EXPECT_EQ(json::parse(r[23].as<std::string>()), payload);
    EXPECT_EQ(r[24].as<long long>(), payload["reporttime"].get<long long>());

    // The same sealed body again, and the same payload sealed afresh: success, still one row.
    const HttpResult again = c.postReport(body);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(replyCode(again), 0);
    EXPECT_EQ(replyCode(c.postReport(sealedBody(payload))), 0);
    EXPECT_EQ(m_db.count(), 1);
    const std::string metrics = c.request("GET", "/metrics").body;
    // One first report and two repeats give stored 1 and duplicate 2. The newline in the searched
    // text ends the number, so a value such as 20 would not pass for 2.
    EXPECT_NE(metrics.find("zyntra_reportd_reports_duplicate_total 2\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("zyntra_reportd_reports_stored_total 1\n"), std::string::npos);
    // The log names the machine by its hash only.
    EXPECT_EQ(m_server.log().find(payload["uuid"].get<std::string>()), std::string::npos);
}

// The extended workloads' figures: kept with their run, reduced to the members the service
// knows, and handed to the machine page; a report without them is taken as before.
TEST_F(Ingest, ExtendedWorkloadsAreKeptWithTheirRunAndAnOldReportWithout)
{
    json p = fullSample();
    // This is the step as it should come back. The report carries a copy with an added repetitions
    // member, so the comparison with kept fails if the service lets that member through.
    const json measured = {{"step", 1024},    {"status", "measured"}, {"runs", 3},        {"n_prompt", 1024},
                           {"n_gen", 64},     {"ttft_ms", 812.5},     {"prompt_tps", 1262.0}, {"gen_tps", 41.25}};
    json sent = measured;
    sent["repetitions"] = {{"ttft_ms", {{"values", {800, 812.5, 830}}}}};  // the spread stays in the payload
    // A step that was not measured has a reason and no figures, and is expected back unchanged.
    const json notRun = {{"step", 8192}, {"status", "context"}, {"reason", "the model's context holds 4096 tokens"}};
    // The run also carries a device member, which is absent from kept below: it is dropped at the
    // level of the run just as repetitions is dropped at the level of the step.
    p["workloads"] = json::array({{{"devicetype", 0}, {"device", "CPU"}, {"platform", "AVX2"},
                                   {"workload", "long-context"}, {"table", "1"}, {"steps", {sent, notRun}}}});
    ReportClient c = client();
    ASSERT_EQ(replyCode(c.postReport(sealedBody(p))), 0) << m_server.log();
    ASSERT_EQ(replyCode(c.postReport(sealedBody(fullSample()))), 0);
    EXPECT_EQ(m_db.count(), 2);
    // A report without workloads leaves the column NULL, not an empty array, and the machine page
    // shows the same difference as a JSON null.
    EXPECT_EQ(m_db.count("workloads IS NULL"), 1);

    pqxx::connection conn(m_db.url());
    pqxx::nontransaction tx(conn);
    const pqxx::row r = tx.exec1("SELECT workloads::text, installation_hash FROM report WHERE workloads IS NOT NULL");
    const json kept = json::array({{{"devicetype", 0}, {"platform", "AVX2"}, {"workload", "long-context"},
                                    {"table", "1"}, {"steps", {measured, notRun}}}});
    EXPECT_EQ(json::parse(r[0].as<std::string>()), kept);
    // Both reports come from the same sample installation, so the hash read from one row opens a
    // page that lists both runs.
    const HttpResult page = c.request("GET", "/api/v1/machine/" + r[1].as<std::string>());
    ASSERT_EQ(page.status, 200) << page.body;
    // Counting the runs avoids relying on their order on the page. A run whose workloads are
    // neither null nor equal to kept adds to neither counter, so it makes one of the two checks
    // fail.
    int with = 0, without = 0;
    const json machine = json::parse(page.body);
    for (const json &run : machine["runs"]) {
        if (run["workloads"].is_null())
            ++without;
        else if (run["workloads"] == kept)
            ++with;
    }
    EXPECT_EQ(with, 1) << page.body;
    EXPECT_EQ(without, 1);
}

TEST_F(Ingest, TheRunnersLlamaCommitFromTheMetadataBlock)
{
    // The commit travels in metadata.runners, one entry per platform, and is expected in the
    // llama_version column; the second report has no such block set here and must be stored with
    // NULL there.
    json p = fullSample();
    p["metadata"] = {{"product_version", "1.0.0"},
                     {"runners", json::array({{{"platform", "AVX2"}, {"llama_commit", "80fb11ac73e6"}}})}};
    json old = fullSample();
    ReportClient c = client();
    ASSERT_EQ(replyCode(c.postReport(sealedBody(p))), 0);
    ASSERT_EQ(replyCode(c.postReport(sealedBody(old))), 0);
    EXPECT_EQ(m_db.count("llama_version = '80fb11ac73e6'"), 1);
    EXPECT_EQ(m_db.count("llama_version IS NULL"), 1);
}

TEST_F(Ingest, WithoutAReportIdTheRunIsTheKey)
{
    ReportClient c = client();
    json a = fullSample("");
    // The member is removed altogether, so the report looks like one from a client that sends no
    // report id.
    a.erase("report_id");
    json resent = a;
    // A new tid and a reporttime one hour later must not make a new report: neither belongs to the
    // key when the report id is missing.
    resent["tid"] = randomHex(40);  // an old client's resend draws a new record id
    resent["reporttime"] = a["reporttime"].get<long long>() + 3600;
    json nextRun = a;
    // A start 600 seconds later is another run, and so is the same start with another model below.
    // Of the four reports sent, a and resent share a row, which leaves three.
    nextRun["starttime"] = a["starttime"].get<long long>() + 600;
    nextRun["endtime"] = a["endtime"].get<long long>() + 600;
    json otherModel = a;
    otherModel["model"] = 0;
    // The repeat is answered with code 0 like the others, so the replies cannot tell a stored
    // report from a repeated one; the row count after the loop does.
    for (const json &p : {a, resent, nextRun, otherModel})
        EXPECT_EQ(replyCode(c.postReport(sealedBody(p))), 0);
    EXPECT_EQ(m_db.count(), 3);
    EXPECT_EQ(m_db.count("report_id IS NULL"), 3);
}

TEST_F(Ingest, SqlMetacharactersInEveryTextMemberAreStoredVerbatim)
{
    // The text mixes what could break a layer on the way: quotes and a statement end for SQL,
    // backslashes for escaping, % and _ for LIKE, $1 and a cast for parameters, multi-byte
    // characters for the encoding and markup for a page.
    const std::string nasty = "Robert'); DROP TABLE report; -- \"quoted\" \\back\\slash %_ $1 ::jsonb 中文 <b>&amp;";
    json p = fullSample();
    // The member's name is appended to its value, so two columns that were swapped would show up
    // as a mismatch.
    for (const char *name : {"uuid", "softver", "osversion", "computer", "mainboard", "memorysize", "cpuname",
                             "diskname", "gpuname", "qver", "nvidia_smi"})
        p[name] = nasty + name;
    for (json &d : p["scores"]) {
        d["devicename"] = nasty + "device";
        d["platform"] = nasty + "platform";
    }
    ReportClient c = client();
    ASSERT_EQ(replyCode(c.postReport(sealedBody(p))), 0) << m_server.log();
    // Some of the changed members are read here from columns of their own; the others, such as
    // mainboard and nvidia_smi, are covered by comparing the whole payload.
    const pqxx::row r = row("installation_id, qver, softver, cpu_device_name, cpu_platform, gpu_device_name, payload::text");
    EXPECT_EQ(r[0].as<std::string>(), nasty + "uuid");
    EXPECT_EQ(r[1].as<std::string>(), nasty + "qver");
    EXPECT_EQ(r[2].as<std::string>(), nasty + "softver");
    EXPECT_EQ(r[3].as<std::string>(), nasty + "device");
    EXPECT_EQ(r[4].as<std::string>(), nasty + "platform");
    EXPECT_EQ(r[5].as<std::string>(), nasty + "device");
    EXPECT_EQ(json::parse(r[6].as<std::string>()), p);
    // The leaderboard hands the name back as data.
    ASSERT_TRUE(m_db.summarised());
    const json board = json::parse(c.request("GET", "/api/v1/leaderboard?model=qianwen&device=cpu").body);
    ASSERT_EQ(board["entries"].size(), 1u);
    EXPECT_EQ(board["entries"][0]["device_name"], nasty + "device");
}

// One request and the answer it must get: status is the HTTP status, code the number inside the
// reply body, and name labels the row in a failure message.
struct BadInput {
    const char *name;
    std::string contentType;
    std::string body;
    int status;
    int code;
};

// The value may be of any JSON type, including null, which is how a member of the wrong type gets
// into an otherwise valid payload. An existing member is overwritten.
json withMember(const char *name, json value)
{
    json p = fullSample();
    p[name] = std::move(value);
    return p;
}

// Changes the first device entry and leaves the second valid, so one bad entry must be enough to
// refuse the report.
json withDeviceMember(const char *name, json value)
{
    json p = fullSample();
    p["scores"][0][name] = std::move(value);
    return p;
}

json without(const char *name)
{
    json p = fullSample();
    p.erase(name);
    return p;
}

// Every row spoils one thing in an otherwise usable request, so that the expected status and code
// point at a single check. Code 5 stands for the content type, 4 for the size, 1 for an envelope
// that cannot be read and 2 for a payload that is refused after that.
std::vector<BadInput> badInputs()
{
    const std::string good = sealedBody(fullSample());
    const std::string sealed = json::parse(good)["gpv"];
    // 200 opening and 200 closing brackets are balanced and so valid JSON; the depth alone is the
    // reason to refuse them.
    std::string nested;
    for (int i = 0; i < 200; ++i)
        nested += "[";
    for (int i = 0; i < 200; ++i)
        nested += "]";
    std::string deep = fullSample().dump();
    // Position 1 is just behind the opening brace of the dumped object, so the new member with its
    // trailing comma becomes the first one and the text stays valid JSON.
    deep.insert(1, "\"deep\":" + nested + ",");
    std::string zeroChar = fullSample().dump();
    // The doubled backslash puts the six characters of the JSON escape into the text, and a parser
    // turns them into a real zero character. PostgreSQL cannot hold that character in text or
    // jsonb, so the report has to be refused before it gets there.
    zeroChar.insert(1, "\"note\":\"a\\u0000b\",");
    const std::string json_ = "application/json";
    // The oversized row holds 1100 * 1024 = 1126400 letters, a little over one mebibyte. A body
    // sealed with another key part is expected to give code 2, like an unreadable payload, whereas
    // cut ciphertext gives code 1. The rows using sealedBodyOfText seal raw text, since a JSON
    // value could not express a payload that is not JSON.
    return {
        {"wrong content type", "text/plain", good, 415, 5},
        {"form content type", "application/x-www-form-urlencoded", good, 415, 5},
        {"no content type", "", good, 415, 5},
        {"unsealed body", json_, fullSample().dump(), 400, 1},
        {"unsealed payload in gpv", json_, json{{"gpv", fullSample().dump()}}.dump(), 400, 1},
        {"sealed with another key part", json_, sealedBody(fullSample(), "OtherKey"), 400, 2},
        {"truncated ciphertext", json_, json{{"gpv", sealed.substr(0, sealed.size() - 7)}}.dump(), 400, 1},
        {"ciphertext cut to the nonce", json_, json{{"gpv", sealed.substr(0, 9)}}.dump(), 400, 1},
        {"empty body", json_, "", 400, 1},
        {"not JSON", json_, "gpv=1", 400, 1},
        {"gpv not a string", json_, R"({"gpv":12})", 400, 1},
        {"envelope nested deeply", json_, nested, 400, 1},
        {"oversized body", json_, "{\"gpv\":\"" + std::string(1100 * 1024, 'a') + "\"}", 413, 4},
        {"payload nested deeply", json_, sealedBodyOfText(deep), 400, 2},
        {"payload not an object", json_, sealedBodyOfText("[1,2,3]"), 400, 2},
        {"payload not JSON", json_, sealedBodyOfText("score=1"), 400, 2},
        {"zero character in a text", json_, sealedBodyOfText(zeroChar), 400, 2},
        {"score is text", json_, sealedBody(withMember("score", "417600")), 400, 2},
        {"score beyond 32 bits", json_, sealedBody(withMember("score", 1LL << 40)), 400, 2},
        {"starttime fractional", json_, sealedBody(withMember("starttime", 1766390400.5)), 400, 2},
        {"starttime negative", json_, sealedBody(withMember("starttime", -5)), 400, 2},
        {"model is null", json_, sealedBody(withMember("model", nullptr)), 400, 2},
        {"uuid is a number", json_, sealedBody(withMember("uuid", 7)), 400, 2},
        {"uuid missing", json_, sealedBody(without("uuid")), 400, 2},
        {"tid not hex", json_, sealedBody(withMember("tid", std::string(40, 'z'))), 400, 2},
        {"report_id upper case", json_, sealedBody(withMember("report_id", std::string(32, 'A'))), 400, 2},
        {"report_id too short", json_, sealedBody(withMember("report_id", "abc")), 400, 2},
        {"scores an object", json_, sealedBody(withMember("scores", json::object())), 400, 2},
        {"scores holds a number", json_, sealedBody(withMember("scores", json::array({1}))), 400, 2},
        {"devicetype 2", json_, sealedBody(withDeviceMember("devicetype", 2)), 400, 2},
        {"devicename a number", json_, sealedBody(withDeviceMember("devicename", 5)), 400, 2},
        {"accuracy text", json_, sealedBody(withDeviceMember("accuracy", "0.75")), 400, 2},
        {"phases an array", json_, sealedBody(withDeviceMember("phases", json::array())), 400, 2},
    };
}

TEST_F(Ingest, BadInputGetsTheErrorReplyAndStoresNothing)
{
    ReportClient c = client();
    for (const BadInput &b : badInputs()) {
        SCOPED_TRACE(b.name);
        ReportClient fresh = client();  // an oversized body ends its connection
        const HttpResult r = fresh.postReport(b.body, b.contentType);
        EXPECT_EQ(r.status, b.status) << r.error;
        EXPECT_EQ(replyCode(r), b.code);
    }
    // The report route takes no GET: the method is answered with 405.
    const HttpResult get = c.request("GET", "/api/v1/report/pc/llm");
    EXPECT_EQ(get.status, 405);
    // Counted once after the whole table of inputs, so a row left by any of them fails here.
    EXPECT_EQ(m_db.count(), 0);
    // Still serving, and the good report after all that is taken.
    EXPECT_EQ(replyCode(c.postReport(sealedBody(fullSample()))), 0);
    EXPECT_EQ(m_db.count(), 1);
    EXPECT_TRUE(m_server.process().running());
}

// A row the database refuses fails neither the honest reports written in the same statement
// nor itself as "try again": it is answered as refused, the others as stored.
TEST_F(Ingest, ARowTheDatabaseRefusesFailsNoOtherRowOfItsBatch)
{
    // A second service on the same database, with a single writer, so that one blocked statement
    // holds up all the reports posted to it.
    Reportd single;
    ASSERT_TRUE(single.start(m_db.url(), {"--set", "writers=1"})) << single.log();
    pqxx::connection admin(m_db.url());
    // IS DISTINCT FROM is true for a NULL device name, so the constraint refuses the one value
    // 'poison' and nothing else. The nontransaction commits at once, which has to happen before
    // the table is locked below.
    pqxx::nontransaction(admin).exec(
        "ALTER TABLE report ADD CONSTRAINT test_poison CHECK (cpu_device_name IS DISTINCT FROM 'poison')");
    // Holding the table keeps the writer's first statement waiting, so the rest gather into one batch.
    pqxx::connection holder(m_db.url());
    // SHARE mode conflicts with the lock an INSERT takes but still lets others read the table. It
    // is held until hold.commit().
    pqxx::work hold(holder);
    hold.exec("LOCK TABLE report IN SHARE MODE");
    // Runs on a thread of its own with its own client, and writes to a slot no other thread uses.
    // The random report id keeps any of these reports from counting as a repeat of another.
    const auto post = [&](const std::string &cpu, int &code) {
        SampleRun run;
        run.reportId = randomHex(32);
        run.installationId = "batch-" + randomHex(8);
        run.cpu = SampleDevice{cpu, "AVX2", 1000, 10, 0.5, std::nullopt, std::nullopt};
        ReportClient c("127.0.0.1", single.port());
        code = replyCode(c.postReport(sealedBody(samplePayload(run))));
    };
    const auto queued = [&] {
        ReportClient c("127.0.0.1", single.port());
        const std::string body = c.request("GET", "/metrics").body;
        // The leading newline ties the match to the start of a line, so the name inside a HELP or
        // TYPE comment is passed over. A missing metric gives -1, which the waiting loop treats as
        // not there yet.
        const std::string marker = "\nzyntra_reportd_queued_reports ";
        const size_t at = body.find(marker);
        return at == std::string::npos ? -1 : std::stoi(body.substr(at + marker.size()));
    };
    const auto writerWaits = [&] {
        pqxx::connection c(m_db.url());
        // This query contains the searched text itself and would match its own entry, but it is
        // running and not waiting for a lock, so the wait_event_type condition leaves it out.
        return pqxx::nontransaction(c)
                   .exec1("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND query LIKE "
                          "'%INSERT INTO report %'")[0]
                   .as<int>() > 0;
    };
    // -2 is neither of the expected codes, so a slot that was not filled cannot pass. The vector
    // keeps its size, which keeps the references held by the threads valid.
    std::vector<int> codes(40, -2);
    std::vector<std::thread> clients;
    clients.emplace_back([&] { post("first", codes[0]); });
    // Polls for about 30 seconds at most, 3000 times 10 ms. The other reports may be sent only
    // when the writer is stuck on the first, or some of them could be written with it.
    for (int i = 0; i < 3000 && !writerWaits(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(writerWaits());
    // i is captured by value because the loop goes on changing it while the threads run.
    for (int i = 1; i < 40; ++i)
        clients.emplace_back([&, i] { post(i == 20 ? "poison" : "honest", codes[i]); });
    // The first report has left the queue and sits in the blocked statement, so 39 of the 40 can
    // be waiting.
    for (int i = 0; i < 3000 && queued() < 39; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(queued(), 39) << single.log();
    // The lock must go before the joins: the clients wait for answers that cannot come while the
    // writer is blocked.
    hold.commit();
    for (std::thread &t : clients)
        t.join();
    // The poisoned report gets code 2, a refusal, and the others 0. That leaves 40 - 1 = 39 rows.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(codes[i], i == 20 ? 2 : 0) << i;
    EXPECT_EQ(m_db.count(), 39);
    EXPECT_EQ(m_db.count("cpu_device_name = 'poison'"), 0);
}

// A database of the first schema, with reports of two months, upgrades in place: the rows
// move into their months' partitions, the summaries take them in, and a resend of an old
// report is still a repeat.
TEST_F(Ingest, AnExistingDatabaseUpgradesKeepingItsReportsAndTheirKeys)
{
    TestDatabase old;
    const std::string oldId = randomHex(32);
    {
        pqxx::connection c(old.url());
        pqxx::work w(c);
        w.exec(readFile(std::string(ZYNTRA_TEST_MIGRATIONS) + "/0001_reports.sql"));
        // The migration table is made by hand and lists version 1 as applied, so the service finds
        // a database it has to bring forward from there and not an empty one.
        w.exec("CREATE TABLE schema_migration (version integer PRIMARY KEY, name text NOT NULL,"
               " applied_at timestamptz NOT NULL DEFAULT now())");
        w.exec("INSERT INTO schema_migration (version, name) VALUES (1, '0001_reports.sql')");
        // One interval, $5, sets all four timestamps, and $6 serves as both the total and the CPU
        // score.
        const char *insert =
            "INSERT INTO report (report_key, report_id, tid, installation_id, installation_hash, reported_at,"
            " received_at, started_at, ended_at, model, qver, score, softver, cpu_platform, cpu_device_name,"
            " cpu_score, cpu_speed, cpu_accuracy, payload) VALUES ($1, $2, $3, 'old-machine', $4,"
            " now() - $5::interval, now() - $5::interval, now() - $5::interval, now() - $5::interval, 1, '1.0',"
            " $6, '1.0.0', 'AVX2', 'Old CPU', $6, 10, 0.5, '{}')";
        const std::string hash = installationHash(kHashKey, "old-machine");
        // 62 days is at least two whole months, so this row and the one from an hour ago fall in
        // different months on whatever day the test runs.
        w.exec_params(insert, "id:" + oldId, oldId, randomHex(40), hash, "62 days", 1000);
        // The empty optional is sent as SQL NULL: this row has a key but no report id.
        w.exec_params(insert, "id:" + randomHex(32), std::optional<std::string>(), randomHex(40), hash, "1 hour", 3000);
        w.commit();
    }
    Reportd upgraded;
    ASSERT_TRUE(upgraded.start(old.url())) << upgraded.log();
    ASSERT_TRUE(old.summarised());
    EXPECT_EQ(old.count(), 2);
    pqxx::connection c(old.url());
    pqxx::nontransaction tx(c);
    // tableoid names the physical table a row lives in, so two distinct values mean that the two
    // rows lie in two partitions.
    EXPECT_EQ(tx.exec1("SELECT count(DISTINCT tableoid) FROM report")[0].as<int>(), 2);
    EXPECT_GE(tx.exec1("SELECT count(*) FROM pg_inherits WHERE inhparent = 'report'::regclass")[0].as<int>(), 5);
    ReportClient client("127.0.0.1", upgraded.port());
    const json board = json::parse(client.request("GET", "/api/v1/leaderboard?model=qianwen&device=cpu").body);
    ASSERT_EQ(board["entries"].size(), 1u) << board.dump();
    EXPECT_EQ(board["entries"][0]["device_name"], "Old CPU");
    // The median of 1000 and 3000 is 2000, which comes out only if the summary took in the rows of
    // both months.
    EXPECT_DOUBLE_EQ(board["entries"][0]["median_score"].get<double>(), 2000.0);
    // The old report sent again is a repeat, stored once.
    EXPECT_EQ(replyCode(client.postReport(sealedBody(fullSample(oldId)))), 0);
    // The resend shares nothing but its report id with the row inserted above, whose payload is
    // empty, so the count stays at 2 only if the old key survived the move.
    EXPECT_EQ(old.count(), 2);
    EXPECT_EQ(replyCode(client.postReport(sealedBody(fullSample()))), 0);
    EXPECT_EQ(old.count(), 3);
}

// A database summarised while every model file of a user's choice shared model 2's board
// upgrades to boards per file: the mixed rows go and the upkeep summarises each file apart.
TEST_F(Ingest, MixedCustomModelSummariesSplitByFileOnUpgrade)
{
    TestDatabase old;
    const std::string first(64, 'a'), second(64, 'b');
    {
        pqxx::connection c(old.url());
        pqxx::work w(c);
        w.exec("CREATE TABLE schema_migration (version integer PRIMARY KEY, name text NOT NULL,"
               " applied_at timestamptz NOT NULL DEFAULT now())");
        // The files are applied in order, since later ones build on the tables of earlier ones.
        // atoi stops at the underscore, so "0003_partition_by_month.sql" is recorded as version 3.
        for (const char *name : {"0001_reports.sql", "0002_board_summary.sql", "0003_partition_by_month.sql",
                                 "0004_model_identity.sql"}) {
            w.exec(readFile(std::string(ZYNTRA_TEST_MIGRATIONS) + "/" + name));
            w.exec_params("INSERT INTO schema_migration (version, name) VALUES ($1, $2)", std::atoi(name), name);
        }
        // The key goes into report_key first and the report row takes it from there, both in one
        // statement. $3 fills the installation id and its hash alike; the test needs only that the
        // two machines differ.
        const char *insert =
            "WITH k AS (INSERT INTO report_key (report_key) VALUES ($1) RETURNING report_key)"
            " INSERT INTO report (report_key, tid, installation_id, installation_hash, reported_at, started_at,"
            " ended_at, model, qver, score, softver, cpu_platform, cpu_device_name, cpu_score, cpu_speed, cpu_accuracy,"
            " model_sha256, model_name, payload) SELECT report_key, $2, $3, $3, now(), now(), now(), 2, '1.0', $4,"
            " '1.0.0', 'AVX2', 'Same CPU', $4, 10, 0.5, $5, $6, '{}' FROM k";
        // Both machines name the same CPU but different files, with scores 1000 and 5000. On a
        // shared board they would form one entry with a median of 3000.
        w.exec_params(insert, "id:" + randomHex(32), randomHex(40), "machine-a", 1000, first, "First");
        w.exec_params(insert, "id:" + randomHex(32), randomHex(40), "machine-b", 5000, second, "Second");
        // The summaries are built with the functions of the older schema, before the upgrade, so
        // that the mixed rows are there to be replaced.
        w.exec("SELECT summaries_rebuild()");
        w.commit();
    }
    Reportd upgraded;
    ASSERT_TRUE(upgraded.start(old.url())) << upgraded.log();
    ASSERT_TRUE(old.summarised());
    ReportClient client("127.0.0.1", upgraded.port());
    // Each file's board must show its own score and one machine; a leftover of the mixed summary
    // would change the median or the machine count.
    for (const auto &[sha256, score] : {std::pair<std::string, double>{first, 1000}, {second, 5000}}) {
        const json board =
            json::parse(client.request("GET", "/api/v1/leaderboard?model=2&sha256=" + sha256 + "&device=cpu").body);
        ASSERT_EQ(board["entries"].size(), 1u) << board.dump();
        EXPECT_DOUBLE_EQ(board["entries"][0]["median_score"].get<double>(), score);
        EXPECT_EQ(board["entries"][0]["machines"], 1);
    }
    // Neither report used a model of the catalogue, so models is empty while both files are listed
    // under custom_models.
    const json catalogue = json::parse(client.request("GET", "/api/v1/leaderboard?model=qianwen&device=cpu").body);
    EXPECT_EQ(catalogue["models"], json::array());
    EXPECT_EQ(catalogue["custom_models"].size(), 2u) << catalogue.dump();
    // A whole rebuild (after months are dropped) gives what the upkeep keeps.
    pqxx::connection c(old.url());
    pqxx::nontransaction(c).exec("SELECT summaries_rebuild()");
    // catalogue was fetched before the rebuild, so this compares the two ways of filling the
    // summaries with each other.
    EXPECT_EQ(json::parse(client.request("GET", "/api/v1/leaderboard?model=qianwen&device=cpu").body)["custom_models"],
              catalogue["custom_models"]);
    const json rebuilt =
        json::parse(client.request("GET", "/api/v1/leaderboard?model=2&sha256=" + second + "&device=cpu").body);
    ASSERT_EQ(rebuilt["entries"].size(), 1u) << rebuilt.dump();
    EXPECT_DOUBLE_EQ(rebuilt["entries"][0]["median_score"].get<double>(), 5000.0);
}

// A body over the limit is answered as soon as its head is read. A client that sends the
// whole of it before reading, as simple clients do, must still get that answer, not a reset.
TEST_F(Ingest, OversizedBodySentWholeStillGetsItsAnswer)
{
    namespace net = boost::asio;
    // A bare socket is used because the order matters here: the whole request is written before
    // the first byte of the answer is read.
    net::io_context io;
    net::ip::tcp::socket s(io);
    s.connect({net::ip::make_address("127.0.0.1"), m_server.port()});
    // 12 << 20 is 12582912 bytes.
    const std::string body(12 << 20, 'a');  // more than the socket buffers of both ends hold
    const std::string head = "POST /api/v1/report/pc/llm HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                             "application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    boost::system::error_code ec;
    // The write returns once the last byte has been handed over. If the service closed the
    // connection without reading on, it would fail with an error in ec.
    net::write(s, net::buffer(head + body), ec);
    EXPECT_FALSE(ec) << ec.message();
    // Closes the sending half only; the answer can still be read.
    s.shutdown(net::ip::tcp::socket::shutdown_send, ec);
    std::string reply;
    char buf[4096];
    // ec is cleared first so that the result of the shutdown does not end the loop before it
    // starts. The bytes are appended before ec is tested again, and the loop ends on any error:
    // end of file means an orderly close, a reset would fail the check below.
    for (ec = {}; !ec;) {
        const size_t n = s.read_some(net::buffer(buf), ec);
        reply.append(buf, n);
    }
    EXPECT_EQ(ec, net::error::eof) << ec.message();
    EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply.substr(0, 200);
    EXPECT_EQ(m_db.count(), 0);
    EXPECT_TRUE(m_server.process().running());
}

TEST_F(Ingest, MigrationsApplyOnceAcrossRestarts)
{
    // The first service has applied the migrations during SetUp; it is stopped so that the second
    // start is a true restart on the same database.
    m_server.process().stop();
    Reportd second;
    ASSERT_TRUE(second.start(m_db.url())) << second.log();
    // An empty list in the log says that the restart found nothing left to apply.
    EXPECT_NE(second.log().find("\"versions\":[]"), std::string::npos) << second.log();
    pqxx::connection conn(m_db.url());
    pqxx::nontransaction tx(conn);
    EXPECT_EQ(tx.exec("SELECT version FROM schema_migration GROUP BY version HAVING count(*) > 1").size(), 0u);
    // Without this check the one before it would also hold for an empty table.
    EXPECT_GE(tx.exec("SELECT count(*) FROM schema_migration")[0][0].as<int>(), 1);
}

}  // namespace
