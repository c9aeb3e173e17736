/*
 * Answers the HTTP requests of a report server: it takes in sealed reports, serves JSON pages of
 * figures from the store, and runs the moderation calls, metrics, health check and web pages.
 * handle() splits the target, picks a branch by path and wraps the caller's respond so that the
 * request is counted when the answer leaves. Reports pass through ingest(), which checks, opens
 * and parses before handing the record to the store. Store reads and inserts answer later through
 * callbacks, so these own copies of what they need, and every path must call respond exactly once.
 */
#include "reportservice.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include "crypto/sealedtext.h"
#include "embeddedfile.h"
#include "jsonlog.h"
#include "reportpayload.h"

using nlohmann::json;

namespace {

// The position is the model number: orionstar is 0 and qianwen is 1. The loops that look names up
// run to a literal 2 and the board reply tests model < 2, so a further name here needs those
// places changed too. Number 2 is already used for models of the user's choice.
const char *const kModelNames[] = {"orionstar", "qianwen"};

// Builds the frame shared by the replies here. The body must be in place before prepare_payload(),
// which derives Content-Length from it. Keep-alive follows the request, so a caller that wants the
// connection closed clears it on the request it passes in.
HttpResponse makeResponse(const HttpRequest &request, http::status status, const std::string &contentType,
                          std::string body)
{
    HttpResponse res{status, request.version()};
    res.set(http::field::server, "zyntra-reportd");
    res.set(http::field::content_type, contentType);
    // Browsers then hold to the declared type, and will not run a script or apply a style sheet
    // sent under a wrong one; contentTypeFor() has to be right for the pages to work.
    res.set("X-Content-Type-Options", "nosniff");
    res.keep_alive(request.keep_alive());
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
}

HttpResponse jsonResponse(const HttpRequest &request, http::status status, const json &value)
{
    // Indent -1 gives compact output. The replace handler puts U+FFFD in place of invalid UTF-8,
    // where the default handler would throw; text from a query, such as an unknown parameter's
    // name, can hold such bytes.
    HttpResponse res = makeResponse(request, status, "application/json; charset=utf-8",
                                    value.dump(-1, ' ', false, json::error_handler_t::replace));
    res.set(http::field::cache_control, "no-store");
    return res;
}

HttpResponse apiError(const HttpRequest &request, http::status status, const std::string &message)
{
    return jsonResponse(request, status, {{"error", message}});
}

// Gives 0 to 15 for a hex digit of either case and -1 for anything else, which percentDecode()
// uses to tell an escape from a stray percent sign.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes one name or value of a query, with '+' read as a space. For example "a%2Bb+c" becomes
// "a+b c": 2 * 16 + 11 = 43 is the plus sign, and since decoded characters are not looked at again
// it stays one. A malformed escape such as "%zz" or a trailing "%4" is kept as it stands.
std::string percentDecode(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits at '&' and '=' before decoding, so an escaped %26 or %3D stays part of its value. Empty
// pairs are skipped, a name without '=' gets an empty value, and the last of repeated names wins:
// "a=1&&b&a=2" gives a="2" and b="". The map is sorted, so callers see the parameters by name and
// not in the order sent.
std::map<std::string, std::string> parseQuery(const std::string &query)
{
    std::map<std::string, std::string> values;
    size_t start = 0;
    // The test is <= because start becomes size + 1 after the last pair; that ends the loop, while
    // a start equal to the size still yields one empty, skipped pair.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(start, end - start);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            values[percentDecode(pair.substr(0, eq))] =
                eq == std::string::npos ? std::string() : percentDecode(pair.substr(eq + 1));
        }
        start = end + 1;
    }
    return values;
}

// Reads plain decimal digits only, without sign or spaces, and accepts low to high inclusive. On
// failure out keeps its old value, so a caller's default is not disturbed.
bool parseSmallInt(const std::string &text, int low, int high, int &out)
{
    // Six digits reach 999999 at most, so the sum below cannot overflow an int. A caller's upper
    // bound above that could never be reached.
    if (text.empty() || text.size() > 6)
        return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high)
        return false;
    out = v;
    return true;
}

// Accepts exactly 32 lower-case hex digits. The machine page, the machine API and the hide and
// show calls all test their hash here before using it, so the form must stay in step with the
// hashes the store holds.
bool isMachineHash(const std::string &s)
{
    if (s.size() != 32)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Chooses the type by the name's ending. A file of another kind goes out as octet-stream, which a
// browser told not to sniff will not treat as a script or style, so a new kind of web file needs
// its own branch. The size tests also keep a bare ".js" from matching.
std::string contentTypeFor(const std::string &name)
{
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0)
        return "text/html; charset=utf-8";
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".js") == 0)
        return "text/javascript; charset=utf-8";
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".css") == 0)
        return "text/css; charset=utf-8";
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".svg") == 0)
        return "image/svg+xml";
    return "application/octet-stream";
}

// The metrics' and logs' name of a refusal.
const char *refusalReason(int code)
{
    switch (code) {
    case kCodeTextTooLong:
        return "text_too_long";
    case kCodeOutOfRange:
        return "out_of_range";
    case kCodeBadTimes:
        return "times";
    case kCodeUnknownModel:
        return "unknown_model";
    case kCodeScoreMismatch:
        return "score_mismatch";
    // Takes in kCodePayload and any code without a case of its own; a new payload code needs a
    // case above or it is counted as "payload".
    default:
        return "payload";
    }
}

// Reduces a path to one of a fixed set of names, so that arbitrary paths cannot add ever more
// labels to the request metric. It looks at the path alone: "/machine/xyz" counts as "page" even
// though handle() answers it with 404. A route added to handle() needs its name here or it is
// counted as "other".
std::string routeOf(const std::string &path)
{
    if (path == ReportService::kReportPath)
        return "report";
    if (path == "/api/v1/leaderboard")
        return "leaderboard";
    if (path.rfind("/api/v1/machine/", 0) == 0)
        return "machine_api";
    if (path == "/healthz")
        return "healthz";
    if (path == "/api/v1/percentile")
        return "percentile";
    if (path.rfind("/api/v1/admin/", 0) == 0)
        return "admin_api";
    if (path == "/metrics")
        return "metrics";
    if (path.rfind("/static/", 0) == 0)
        return "static";
    if (path == "/" || path == "/index.html" || path == "/admin" || path.rfind("/machine/", 0) == 0)
        return "page";
    return "other";
}

}  // namespace

namespace {

// Returns the raw HMAC-SHA256 bytes, 32 of them and not hex, so the result may contain zero bytes
// and has to be handled by length.
std::string keyedDigest(const std::string &key, const std::string &text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char *>(text.data()),
         text.size(), digest, &length);
    return std::string(reinterpret_cast<const char *>(digest), length);
}

}  // namespace

ReportService::ReportService(const ServerConfig &config, ReportStore &store, Metrics &metrics)
    : m_config(config), m_store(store), m_metrics(metrics),
      m_byAddress(config.rateAddressPerMinute, config.rateAddressBurst),
      m_byInstallation(config.rateInstallationPerMinute, config.rateInstallationBurst)
{
    // Both sides of the comparison go through a keyed hash of equal length, so that
    // neither the token's length nor its first differing byte shows in the time taken.
    m_digestKey.resize(32);
    // The key is drawn anew for each service object, so digests have meaning only within it. It
    // must be filled before the token's digest is made on the next lines, or later comparisons
    // would use a different key. With no token configured the digest stays empty, which switches
    // the admin calls off.
    RAND_bytes(reinterpret_cast<unsigned char *>(m_digestKey.data()), static_cast<int>(m_digestKey.size()));
    if (!config.adminToken.empty())
        m_adminDigest = keyedDigest(m_digestKey, config.adminToken);
}

// Expects "Bearer " in exactly this spelling, followed by the token. The token is put through the
// same keyed digest as the configured one and the two digests are compared in constant time.
bool ReportService::adminAllowed(const HttpRequest &request) const
{
    // An empty digest means that no token is configured; nobody is admitted then, whatever the
    // header says.
    if (m_adminDigest.empty())
        return false;
    const std::string header(request[http::field::authorization]);
    const std::string prefix = "Bearer ";
    if (header.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string given = keyedDigest(m_digestKey, header.substr(prefix.size()));
    return given.size() == m_adminDigest.size() &&
           CRYPTO_memcmp(given.data(), m_adminDigest.data(), given.size()) == 0;
}

// Handles what follows "/api/v1/admin/": the lists "held" and "audit", and the changes
// "release/<run number>", "hide/<machine hash>" and "show/<machine hash>". Unlike the page queries
// it calls the store directly and returns its answer, so the calling thread waits for the
// database.
HttpResponse ReportService::admin(const HttpRequest &request, const std::string &path, const std::string &peer)
{
    // Without a configured token the calls answer with the same 404 as an unknown path. This comes
    // before the token check, which would otherwise reply 401 and ask for a token that cannot
    // exist.
    if (m_adminDigest.empty())
        return makeResponse(request, http::status::not_found, "text/plain; charset=utf-8", "not found\n");
    // The token is checked before the path is examined, so a caller without one gets 401 for known
    // and unknown calls alike.
    if (!adminAllowed(request)) {
        jsonlog::warn("admin_refused", {{"peer", peer}, {"path", path}});
        HttpResponse res = apiError(request, http::status::unauthorized, "an admin token is needed");
        res.set(http::field::www_authenticate, "Bearer");
        return res;
    }
    const bool post = request.method() == http::verb::post;
    try {
        if (path == "held" && !post)
            return jsonResponse(request, http::status::ok, m_store.heldRuns(500));
        if (path == "audit" && !post)
            return jsonResponse(request, http::status::ok, m_store.audit(200));
        const size_t slash = path.find('/');
        const std::string action = path.substr(0, slash);
        const std::string target = slash == std::string::npos ? std::string() : path.substr(slash + 1);
        // At most 18 digits keeps the run number below 10^18, which fits a signed 64-bit integer.
        // Both this test and the hash test fail for an empty target, so "release" without a number
        // is an unknown call.
        const bool isRun = action == "release" && !target.empty() && target.size() <= 18 &&
                           target.find_first_not_of("0123456789") == std::string::npos;
        const bool isMachine = (action == "hide" || action == "show") && isMachineHash(target);
        if (!isRun && !isMachine)
            return apiError(request, http::status::not_found, "unknown moderation call");
        // Changes are made by POST only, so that merely following a link cannot cause one. The
        // path has been recognised by now: a GET of "release/12" gets 405, while an unknown call
        // got 404 above.
        if (!post) {
            HttpResponse res = apiError(request, http::status::method_not_allowed, "POST only");
            res.set(http::field::allow, "POST");
            return res;
        }
        const bool changed = m_store.moderate(action, target, peer);
        jsonlog::info("moderation", {{"action", action}, {"target", target}, {"changed", changed}, {"peer", peer}});
        return jsonResponse(request, http::status::ok, {{"action", action}, {"target", target}, {"changed", changed}});
    } catch (const StoreUnavailable &e) {
        jsonlog::error("query_failed", {{"detail", e.what()}});
        return apiError(request, http::status::service_unavailable, "the database is not available");
    }
}

// Each request ends in one call of counted, either at the bottom or in the handler it was moved
// into. The branches that hand it on must return at once, because the moved-from function can no
// longer be called.
void ReportService::handle(const HttpRequest &request, const std::string &peer, Respond respond)
{
    const std::string target(request.target());
    const size_t q = target.find('?');
    const std::string path = target.substr(0, q);
    const std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
    const bool get = request.method() == http::verb::get || request.method() == http::verb::head;
    const bool head = request.method() == http::verb::head;
    const std::string route = routeOf(path);
    // Wraps respond so that each answer is counted under its route and status, whenever it comes.
    // The route and the HEAD flag are captured by value because the callback may run after this
    // function has returned. From here on only counted may be used, as respond has been moved into
    // it.
    Respond counted = [this, route, head, respond = std::move(respond)](HttpResponse res) {
        m_metrics.countRequest(route, static_cast<int>(res.result_int()));
        if (head) {
            // A HEAD answer keeps the Content-Length that a GET would have had but sends no body,
            // so the length is read before the body is cleared.
            const size_t length = res.body().size();
            res.body().clear();
            res.content_length(length);
        }
        respond(std::move(res));
    };
    if (path == kReportPath && request.method() == http::verb::post) {
        ingest(request, peer, std::move(counted));
        return;
    }
    HttpResponse res;
    // The order of the tests matters: admin calls and the report path come before the general GET
    // test, since the first accept POST and the second replies in the sealed form. A GET of the
    // report path therefore gets a sealed 405 with code 6, not the plain JSON error.
    if (path.rfind("/api/v1/admin/", 0) == 0) {
        res = admin(request, path.substr(14), peer);
    } else if (path == kReportPath) {
        res = reportReply(request, http::status::method_not_allowed, 6, "POST only");
        res.set(http::field::allow, "POST");
    } else if (!get) {
        res = apiError(request, http::status::method_not_allowed, "GET only");
        res.set(http::field::allow, "GET, HEAD");
    } else if (path == "/healthz") {
        res = health(request);
    } else if (path == "/metrics") {
        // This figure is read from the store when the metrics are asked for, so it must be set
        // before render().
        m_metrics.setQueuedInserts(static_cast<long>(m_store.queuedInserts()));
        res = makeResponse(request, http::status::ok, "text/plain; version=0.0.4; charset=utf-8", m_metrics.render());
    } else if (path == "/api/v1/leaderboard") {
        // Page queries answer from a reader thread, never holding this one.
        return leaderboard(request, query, std::move(counted));
    } else if (path.rfind("/api/v1/machine/", 0) == 0) {
        return machine(request, path.substr(16), query, std::move(counted));
    } else if (path == "/api/v1/percentile") {
        return percentile(request, query, std::move(counted));
    } else if (path == "/" || path == "/index.html") {
        res = staticFile(request, "index.html");
    } else if (path == "/admin") {
        res = staticFile(request, "moderation.html");
    } else if (path.rfind("/machine/", 0) == 0 && isMachineHash(path.substr(9))) {
        // Only the form of the hash is checked here. The same page is served for any well-formed
        // one, and whether the machine has runs is answered by the machine API.
        res = staticFile(request, "machine.html");
    } else if (path.rfind("/static/", 0) == 0) {
        res = staticFile(request, path.substr(8));
    } else {
        res = makeResponse(request, http::status::not_found, "text/plain; charset=utf-8", "not found\n");
    }
    counted(std::move(res));
}

// Answers a report with {"code", "msg"} sealed under the same key part that opens reports; code 0
// means stored or already known. If sealing fails the body is empty, and the HTTP status is all
// that tells the client the result.
HttpResponse ReportService::reportReply(const HttpRequest &request, http::status status, int code,
                                        const std::string &msg)
{
    const std::string text = json{{"code", code}, {"msg", msg}}.dump();
    const std::optional<std::string> sealed = encrypt_text(text, m_config.keyPart);
    return makeResponse(request, status, "application/json", sealed ? *sealed : std::string());
}

// Refuses an oversized report for which there is only the HTTP version to go by, so a bare request
// stands in for the real one. Clearing its keep-alive makes the reply close the connection. The
// request is counted here because this answer does not pass through handle().
HttpResponse ReportService::tooLarge(unsigned version)
{
    HttpRequest request{http::verb::post, kReportPath, version};
    request.keep_alive(false);
    m_metrics.countReportError("too_large");
    m_metrics.countRequest("report", 413);
    jsonlog::warn("report_refused", {{"reason", "too_large"}, {"limit", m_config.maxBodyBytes}});
    return reportReply(request, http::status::payload_too_large, 4,
                       "report body over " + std::to_string(m_config.maxBodyBytes) + " bytes");
}

// Checks run from cheap to costly: media type, the address's allowance, the envelope's shape,
// opening, then the payload and the installation's allowance. The first failure answers and stops.
// What passes goes to the store, and the reply waits for its outcome.
void ReportService::ingest(const HttpRequest &request, const std::string &peer, Respond respond)
{
    const auto started = std::chrono::steady_clock::now();
    // This and limited below use respond by reference, so they may be called only before it is
    // moved into the insert's callback.
    const auto refuse = [&](http::status status, int code, const std::string &reason, const std::string &msg) {
        m_metrics.countReportError(reason);
        jsonlog::warn("report_refused", {{"reason", reason}, {"detail", msg}, {"peer", peer}});
        respond(reportReply(request, status, code, msg));
    };
    const std::string contentType(request[http::field::content_type]);
    // Cuts off parameters, so "application/json; charset=utf-8" is accepted as well.
    const std::string mediaType = contentType.substr(0, contentType.find(';'));
    if (mediaType != "application/json")
        return refuse(http::status::unsupported_media_type, 5, "content_type", "Content-Type must be application/json");
    // Kept apart from refuse because the reply also carries Retry-After, with the seconds that the
    // limiter gave.
    const auto limited = [&](int seconds, const char *what) {
        m_metrics.countReportError("rate_limited");
        jsonlog::warn("report_refused", {{"reason", "rate_limited"}, {"by", what}, {"peer", peer}});
        HttpResponse res = reportReply(request, http::status::too_many_requests, kCodeRateLimited,
                                       std::string("too many reports from this ") + what + "; try again later");
        res.set(http::field::retry_after, std::to_string(seconds));
        respond(std::move(res));
    };
    // A result other than 0 is the wait in seconds. The address is held to its rate before any
    // parsing or opening, so a flood from one address costs little.
    if (const int wait = m_byAddress.take(peer))
        return limited(wait, "address");
    const std::string &body = request.body();
    // The envelope needs a single level; deeper nesting than 4 is turned away before the parser
    // builds a tree of it.
    if (!jsonDepthWithin(body, 4))
        return refuse(http::status::bad_request, 1, "envelope", "body is not {\"gpv\":\"<sealed text>\"}");
    // With exceptions off, broken JSON gives a discarded value. That is not an object, so it falls
    // into the same refusal as a body of the wrong shape.
    const json envelope = json::parse(body, nullptr, false);
    const auto gpv = envelope.is_object() ? envelope.find("gpv") : envelope.end();
    if (!envelope.is_object() || gpv == envelope.end() || !gpv->is_string())
        return refuse(http::status::bad_request, 1, "envelope", "body is not {\"gpv\":\"<sealed text>\"}");
    const std::optional<std::string> plain = decrypt_text(gpv->get_ref<const std::string &>(), m_config.keyPart);
    if (!plain)
        return refuse(http::status::bad_request, 1, "unsealed", "the report does not open");
    PayloadProblem problem;
    const std::int64_t receivedAt = std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
    std::optional<ReportRecord> record = parseReportPayload(*plain, m_config.maxDepth, receivedAt, problem);
    if (!record)
        return refuse(http::status::bad_request, problem.code, refusalReason(problem.code), problem.message);
    // Only a report that passed every check spends its installation's allowance.
    if (const int wait = m_byInstallation.take(record->installationId))
        return limited(wait, "installation");
    std::string hash = installationHash(m_config.hashKey, record->installationId);
    // The reply needs the request's version and keep-alive only, not its body.
    HttpRequest head{request.method(), request.target(), request.version()};
    head.keep_alive(request.keep_alive());
    // The key and model are copied out because the record is moved into the insert call below,
    // while the callback still needs them for its log lines.
    const std::string key = record->reportKey;
    const int model = record->model;
    m_store.insertAsync(
        std::move(*record), hash,
        [this, head = std::move(head), hash, key, model, peer, started, respond = std::move(respond)](
            std::optional<StoreOutcome> outcome, const std::string &error, bool refused) {
            // Three results are told apart: refused by the database gives 400, which tells the
            // client to give up; any other failure gives 503 with code 3; an outcome gives 200.
            // The database's own error text goes only to the log.
            if (!outcome && refused) {
                // Sending it again would fail again: the client drops it.
                m_metrics.countReportError("database_refused");
                jsonlog::warn("report_refused", {{"reason", "database_refused"}, {"detail", error}, {"machine", hash},
                                                 {"peer", peer}});
                respond(reportReply(head, http::status::bad_request, kCodePayload,
                                    "the database does not take this report's figures"));
                return;
            }
            if (!outcome) {
                m_metrics.countReportError("database");
                jsonlog::error("report_not_stored", {{"detail", error}, {"machine", hash}, {"peer", peer}});
                respond(reportReply(head, http::status::service_unavailable, 3, "the report could not be stored now"));
                return;
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            m_metrics.observeIngestSeconds(seconds);
            // A repeated report gets the same "ok" as a new one, so a client that missed the first
            // reply and sends again is satisfied. Only the counters and the log tell the two
            // apart. The time observed above covers both and runs from the start of ingest(),
            // waiting for the store included.
            if (outcome->duplicate) {
                m_metrics.countDuplicate();
                jsonlog::info("report_duplicate", {{"machine", hash}, {"key", key}, {"peer", peer}});
            } else {
                m_metrics.countStored();
                jsonlog::info("report_stored", {{"id", outcome->id},
                                                {"machine", hash},
                                                {"model", model},
                                                {"ms", seconds * 1000},
                                                {"peer", peer}});
            }
            respond(reportReply(head, http::status::ok, 0, "ok"));
        });
}

// The common end of the three page queries: a value goes out with 200, and its absence means the
// read failed or was turned away. Both of those give 503 with a retry after one second, and busy
// selects only the wording.
void ReportService::answerRead(const HttpRequest &request, std::optional<json> value, const std::string &error,
                               bool busy, const Respond &respond)
{
    if (value) {
        respond(jsonResponse(request, http::status::ok, *value));
        return;
    }
    jsonlog::error("query_failed", {{"detail", error}, {"busy", busy}});
    HttpResponse res = apiError(request, http::status::service_unavailable,
                                busy ? "too many page requests now" : "the database is not available");
    res.set(http::field::retry_after, "1");
    respond(std::move(res));
}

// Starts from defaults, the qianwen board for CPUs with 50 rows by median, and lets each parameter
// replace one. An unknown name or a bad value is refused instead of ignored, so a mistyped request
// cannot pass for the default board.
void ReportService::leaderboard(const HttpRequest &request, const std::string &query, Respond respond)
{
    const auto values = parseQuery(query);
    int model = 1;
    DeviceClass device = DeviceClass::Cpu;
    int limit = 50;
    int offset = 0;
    std::string sort = "median";
    std::optional<std::string> sha256;
    for (const auto &[key, value] : values) {
        if (key == "sha256") {
            if (value.size() != 64 || value.find_first_not_of("0123456789abcdef") != std::string::npos)
                return respond(apiError(request, http::status::bad_request, "sha256 is 64 lower-case hex digits"));
            sha256 = value;
        } else if (key == "model") {
            bool named = false;
            for (int i = 0; i < 2; ++i)
                if (value == kModelNames[i]) {
                    model = i;
                    named = true;
                }
            // A number is tried only when no name matched; "orionstar" and "0" therefore select
            // the same board.
            if (!named && !parseSmallInt(value, 0, 255, model))
                return respond(apiError(request, http::status::bad_request, "model is qianwen, orionstar or a number"));
        } else if (key == "device") {
            if (value == "cpu")
                device = DeviceClass::Cpu;
            else if (value == "gpu")
                device = DeviceClass::Gpu;
            else
                return respond(apiError(request, http::status::bad_request, "device is cpu or gpu"));
        } else if (key == "limit") {
            if (!parseSmallInt(value, 1, 500, limit))
                return respond(apiError(request, http::status::bad_request, "limit is a number from 1 to 500"));
        } else if (key == "offset") {
            if (!parseSmallInt(value, 0, 100000, offset))
                return respond(apiError(request, http::status::bad_request, "offset is a number from 0 to 100000"));
        } else if (key == "sort") {
            if (!isBoardOrder(value))
                return respond(apiError(request, http::status::bad_request,
                                        "sort is median, best, machines, runs, generation, prompt or name"));
            sort = value;
        } else {
            return respond(apiError(request, http::status::bad_request, "unknown parameter " + key));
        }
    }
    HttpRequest head{request.method(), request.target(), request.version()};
    head.keep_alive(request.keep_alive());
    // Each model of a user's choice is a board of its own, named by its file's digest.
    if ((model == 2) != sha256.has_value())
        return respond(apiError(request, http::status::bad_request, "a custom model's board is model=2 with its sha256"));
    m_store.leaderboard(BoardQuery{model, device, limit, offset, sort, sha256.value_or(std::string())},
                        [this, head = std::move(head), model, device, limit, sort, sha256, respond = std::move(respond)](
                            std::optional<json> board, const std::string &error, bool busy) {
                            if (board) {
                                (*board)["model"] = model;
                                // The reply repeats the settings actually used, defaults included.
                                // Numbers from 2 up have no entry in the name table and get null.
                                if (sha256)
                                    (*board)["sha256"] = *sha256;
                                (*board)["model_name"] = model < 2 ? json(kModelNames[model]) : json(nullptr);
                                (*board)["device"] = device == DeviceClass::Cpu ? "cpu" : "gpu";
                                (*board)["limit"] = limit;
                                (*board)["sort"] = sort;
                            }
                            answerRead(head, std::move(board), error, busy, respond);
                        });
}

// Here nothing has a default: -1 and the two empty optionals mark what was not given, and all
// three parameters must be set before the store is asked.
void ReportService::percentile(const HttpRequest &request, const std::string &query, Respond respond)
{
    int model = -1;
    std::optional<DeviceClass> device;
    std::optional<double> score;
    for (const auto &[key, value] : parseQuery(query)) {
        if (key == "model") {
            for (int i = 0; i < 2; ++i)
                if (value == kModelNames[i])
                    model = i;
            if (model < 0 && !parseSmallInt(value, 0, 255, model))
                return respond(apiError(request, http::status::bad_request, "model is qianwen, orionstar or a number"));
        } else if (key == "device_class") {
            if (value == "cpu")
                device = DeviceClass::Cpu;
            else if (value == "gpu")
                device = DeviceClass::Gpu;
            else
                return respond(apiError(request, http::status::bad_request, "device_class is cpu or gpu"));
        } else if (key == "score") {
            char *end = nullptr;
            // An empty or overlong value never reaches strtod, so end stays null and the next line
            // refuses it. For "12x" end points at the x, which is refused as trailing text. The
            // finite test is needed because "nan" parses and would slip through both range
            // comparisons.
            const double v = value.empty() || value.size() > 24 ? -1 : std::strtod(value.c_str(), &end);
            if (!end || *end != '\0' || !std::isfinite(v) || v < 0 || v > reportlimits::kMaxScore)
                return respond(apiError(request, http::status::bad_request, "score is a number from 0 to 100000000"));
            score = v;
        } else {
            return respond(apiError(request, http::status::bad_request, "unknown parameter " + key));
        }
    }
    if (model < 0 || !device || !score)
        return respond(apiError(request, http::status::bad_request, "model, device_class and score are needed"));
    // The machine medians are kept per model number, and every file of the users' choice
    // shares number 2: a share among them would compare runs of different models.
    if (model == 2)
        return respond(apiError(request, http::status::bad_request,
                                "no percentile for a model of the user's choice: its boards are per file"));
    HttpRequest head{request.method(), request.target(), request.version()};
    head.keep_alive(request.keep_alive());
    m_store.percentile(model, *device, *score,
                       [this, head = std::move(head), model, device, score, respond = std::move(respond)](
                           std::optional<json> answer, const std::string &error, bool busy) {
                           // Replaces the store's answer with one of exactly these five members.
                           // The right side is built in full before the assignment, so reading
                           // from the old value there is sound.
                           if (answer)
                               *answer = {{"model", model},
                                          {"device_class", *device == DeviceClass::Cpu ? "cpu" : "gpu"},
                                          {"score", *score},
                                          {"machines", (*answer)["machines"]},
                                          {"percentile", (*answer)["percentile"]}};
                           answerRead(head, std::move(answer), error, busy, respond);
                       });
}

// Lists one machine's runs, 100 from the start unless limit and offset say otherwise.
void ReportService::machine(const HttpRequest &request, const std::string &hash, const std::string &query,
                            Respond respond)
{
    if (!isMachineHash(hash))
        return respond(apiError(request, http::status::not_found, "unknown machine"));
    int limit = 100;
    int offset = 0;
    for (const auto &[key, value] : parseQuery(query)) {
        if (key == "limit") {
            if (!parseSmallInt(value, 1, 1000, limit))
                return respond(apiError(request, http::status::bad_request, "limit is a number from 1 to 1000"));
        } else if (key == "offset") {
            if (!parseSmallInt(value, 0, 999999, offset))
                return respond(apiError(request, http::status::bad_request, "offset is a number from 0 to 999999"));
        } else {
            return respond(apiError(request, http::status::bad_request, "unknown parameter " + key));
        }
    }
    HttpRequest head{request.method(), request.target(), request.version()};
    head.keep_alive(request.keep_alive());
    m_store.machine(hash, limit, offset,
                    [this, head = std::move(head), hash, respond = std::move(respond)](
                        std::optional<json> runs, const std::string &error, bool busy) {
                        // A well-formed hash with a total of 0 gets the same 404 as a malformed
                        // one. A failed read carries no value, skips this test and is answered
                        // with 503 by answerRead(), so a database fault is not reported as an
                        // unknown machine.
                        if (runs && (*runs)["total"].get<long long>() == 0) {
                            respond(apiError(head, http::status::not_found, "unknown machine"));
                            return;
                        }
                        if (runs)
                            (*runs)["machine"] = hash;
                        answerRead(head, std::move(runs), error, busy, respond);
                    });
}

// Asks the database on the calling thread and turns the result into the status: 200 when it
// answers, 503 when it does not, so a probe can go by the status alone.
HttpResponse ReportService::health(const HttpRequest &request)
{
    const bool database = m_store.ping();
    return jsonResponse(request, database ? http::status::ok : http::status::service_unavailable,
                        {{"status", database ? "ok" : "degraded"}, {"database", database ? "ok" : "unreachable"}});
}

// Looks the name up in the embedded set, so a name that is not in it gives 404. The policy set
// below allows no inline scripts or styles; the pages must keep both in files of their own.
HttpResponse ReportService::staticFile(const HttpRequest &request, const std::string &name)
{
    const EmbeddedFile *file = webFiles().find(name);
    if (!file)
        return makeResponse(request, http::status::not_found, "text/plain; charset=utf-8", "not found\n");
    HttpResponse res = makeResponse(request, http::status::ok, contentTypeFor(name), std::string(file->text()));
    // Everything the page needs comes from this service; nothing loads from elsewhere.
    res.set("Content-Security-Policy",
            "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
            "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    // Keeps the page's address, which on a machine page contains the hash, out of requests made
    // from it.
    res.set("Referrer-Policy", "no-referrer");
    // A browser may store the file but must ask again before using it, so a newly deployed page is
    // picked up at once.
    res.set(http::field::cache_control, "no-cache");
    return res;
}
