#include "serverconfig.h"

#include <cstdlib>

#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>

#include "crypto/sealedtext.h"
#include "version/version.h"

namespace {

std::string trim(const std::string &s)
{
    size_t a = 0;
    size_t b = s.size();
    // isspace is undefined for negative values other than EOF, so each char goes through unsigned
    // char first.
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

// Both bounds are inclusive. On false, out may already hold a number that was out of range, so use
// it only after true.
bool parseInt(const std::string &text, long long low, long long high, long long &out)
{
    if (text.empty())
        return false;
    size_t used = 0;
    // stoll throws for text that is no number and for one too big for long long; both count as a
    // bad value.
    try {
        out = std::stoll(text, &used, 10);
    } catch (const std::exception &) {
        return false;
    }
    // stoll stops at the first non-digit, so "8x" gives 8 with used 1 against a size of 2, and is
    // refused.
    return used == text.size() && out >= low && out <= high;
}

bool parseListen(ServerConfig &config, const std::string &value, std::string &error)
{
    // The last colon splits, so an IPv6 address keeps its own: "[::1]:8080" gives "[::1]" and
    // 8080, and the brackets are then taken off to leave "::1". An empty port fails in parseInt.
    const size_t colon = value.rfind(':');
    long long port = 0;
    if (colon == std::string::npos || colon == 0 || !parseInt(value.substr(colon + 1), 0, 65535, port)) {
        error = "listen must be ADDRESS:PORT, got \"" + value + "\"";
        return false;
    }
    std::string host = value.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    config.listenAddress = host;
    config.listenPort = static_cast<unsigned short>(port);
    return true;
}

// The words are case-sensitive. An unknown word leaves out untouched, which lets applySetting pass
// the config field directly.
bool parseBool(const std::string &value, bool &out)
{
    if (value == "true" || value == "yes" || value == "1" || value == "on")
        out = true;
    else if (value == "false" || value == "no" || value == "0" || value == "off")
        out = false;
    else
        return false;
    return true;
}

bool readConfigFile(const std::string &path, ServerConfig &config, std::string &error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the configuration file " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string text = trim(line);
        // Section headers are skipped and do not affect the keys below them. A '#' or ';' starts a
        // comment only at the beginning of a line; after a value it belongs to the value.
        if (text.empty() || text[0] == '#' || text[0] == ';' || text[0] == '[')
            continue;
        // Only the first '=' splits, so "database_url = host=db dbname=r" keeps "host=db dbname=r"
        // as its value.
        const size_t eq = text.find('=');
        if (eq == std::string::npos) {
            error = path + ":" + std::to_string(number) + ": expected key = value";
            return false;
        }
        std::string settingError;
        if (!applySetting(config, trim(text.substr(0, eq)), trim(text.substr(eq + 1)), settingError)) {
            error = path + ":" + std::to_string(number) + ": " + settingError;
            return false;
        }
    }
    return true;
}

}  // namespace

bool applySetting(ServerConfig &config, const std::string &key, const std::string &value, std::string &error)
{
    long long n = 0;
    if (key == "listen")
        return parseListen(config, value, error);
    if (key == "database_url")
        config.databaseUrl = value;
    else if (key == "page_database_url")
        config.pageDatabaseUrl = value;
    else if (key == "tls_cert")
        config.tlsCert = value;
    else if (key == "tls_key")
        config.tlsKey = value;
    else if (key == "key_part")
        config.keyPart = value;
    else if (key == "hash_key")
        config.hashKey = value;
    else if (key == "port_file")
        config.portFile = value;
    else if (key == "threads" && parseInt(value, 1, 256, n))
        config.threads = static_cast<int>(n);
    else if (key == "writers" && parseInt(value, 1, 64, n))
        config.writers = static_cast<int>(n);
    else if (key == "max_body_bytes" && parseInt(value, 1024, 64 << 20, n))
        config.maxBodyBytes = static_cast<std::size_t>(n);
    else if (key == "max_depth" && parseInt(value, 2, 1000, n))
        config.maxDepth = static_cast<int>(n);
    else if (key == "read_timeout_s" && parseInt(value, 1, 3600, n))
        config.readTimeoutSeconds = static_cast<int>(n);
    else if (key == "shutdown_grace_s" && parseInt(value, 0, 3600, n))
        config.shutdownGraceSeconds = static_cast<int>(n);
    else if (key == "page_threads" && parseInt(value, 1, 64, n))
        config.pageThreads = static_cast<int>(n);
    else if (key == "page_queue" && parseInt(value, 1, 100000, n))
        config.pageQueue = static_cast<int>(n);
    else if (key == "page_timeout_ms" && parseInt(value, 1, 600000, n))
        config.pageTimeoutMs = static_cast<int>(n);
    else if (key == "rate_address_per_minute" && parseInt(value, 0, 1000000, n))
        config.rateAddressPerMinute = static_cast<double>(n);
    else if (key == "rate_address_burst" && parseInt(value, 1, 1000000, n))
        config.rateAddressBurst = static_cast<double>(n);
    else if (key == "rate_installation_per_minute" && parseInt(value, 0, 1000000, n))
        config.rateInstallationPerMinute = static_cast<double>(n);
    else if (key == "rate_installation_burst" && parseInt(value, 1, 1000000, n))
        config.rateInstallationBurst = static_cast<double>(n);
    else if (key == "summary_interval_ms" && parseInt(value, 10, 600000, n))
        config.summaryIntervalMs = static_cast<int>(n);
    else if (key == "quarantine_machines" && parseInt(value, 0, 1000000, n))
        config.quarantineMachines = static_cast<int>(n);
    else if (key == "retention_months" && parseInt(value, 0, 1200, n))
        config.retentionMonths = static_cast<int>(n);
    else if (key == "quarantine_z") {
        char *end = nullptr;
        const double z = value.empty() ? 0 : std::strtod(value.c_str(), &end);
        if (!end || *end != '\0' || !(z >= 1 && z <= 1000)) {
            error = "quarantine_z takes a number from 1 to 1000";
            return false;
        }
        config.quarantineZ = z;
    }
    else if (key == "admin_token") {
        if (!value.empty() && value.size() < 24) {
            error = "admin_token must be empty or a secret of at least 24 characters";
            return false;
        }
        config.adminToken = value;
    }
    else if (key == "trust_forwarded_for") {
        if (!parseBool(value, config.trustForwardedFor)) {
            error = "trust_forwarded_for takes true or false";
            return false;
        }
    } else {
        static const char *const known[] = {"threads",        "writers",      "max_body_bytes", "max_depth",
                                            "read_timeout_s", "shutdown_grace_s", "page_threads", "page_queue",
                                            "page_timeout_ms", "rate_address_per_minute", "rate_address_burst",
                                            "rate_installation_per_minute", "rate_installation_burst",
                                            "summary_interval_ms", "quarantine_machines",
                                            "retention_months"};
        for (const char *k : known)
            if (key == k) {
                error = "bad value for " + key + ": \"" + value + "\"";
                return false;
            }
        error = "unknown setting \"" + key + "\"";
        return false;
    }
    return true;
}

std::string serverUsage()
{
    return "usage: zyntra-reportd [--config FILE] [--listen ADDRESS:PORT] [--database-url URL]\n"
           "                      [--tls-cert PEM --tls-key PEM] [--key-part TEXT] [--hash-key TEXT]\n"
           "                      [--threads N] [--port-file FILE] [--set KEY=VALUE]... [--help] [--version]\n"
           "Every option but --config, --set, --help and --version is also a setting of the file\n"
           "(listen, database_url, tls_cert, tls_key, key_part, hash_key, threads, writers, port_file,\n"
           "max_body_bytes, max_depth, read_timeout_s, shutdown_grace_s, trust_forwarded_for);\n"
           "the command line wins.\n";
}

ConfigResult loadServerConfig(const std::vector<std::string> &args, ServerConfig &config)
{
    ConfigResult result;
    // Set before any file or option is read, so that either can replace it.
    config.keyPart = sealed_text_build_key_part();
    // Searched in every position before anything is read, so help and version are answered even
    // when a file or another option is wrong.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::cout << serverUsage();
            result.exitNow = result.ok = true;
            return result;
        }
        if (args[i] == "--version") {
            std::cout << "zyntra-reportd " << zyntra_version_text() << "\n";
            result.exitNow = result.ok = true;
            return result;
        }
    }
    // Files are read before the options, so an option wins even if it stands before --config. A
    // trailing --config without a value is left to the loop below, which reports it.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--config" && !readConfigFile(args[i + 1], config, result.error))
            return result;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a.rfind("--", 0) != 0) {
            result.error = "unexpected argument \"" + a + "\"";
            return result;
        }
        if (i + 1 >= args.size()) {
            result.error = a + " needs a value";
            return result;
        }
        // Takes the next argument whatever it looks like, so a value may itself begin with "--".
        const std::string value = args[++i];
        if (a == "--config")
            continue;
        std::string key;
        std::string v = value;
        if (a == "--set") {
            const size_t eq = value.find('=');
            if (eq == std::string::npos) {
                result.error = "--set takes KEY=VALUE";
                return result;
            }
            key = trim(value.substr(0, eq));
            v = trim(value.substr(eq + 1));
        } else {
            // The option name becomes the setting name: "--max-body-bytes" turns into
            // "max_body_bytes". A setting added to applySetting therefore needs no option code
            // here.
            key = a.substr(2);
            for (char &c : key)
                if (c == '-')
                    c = '_';
        }
        if (!applySetting(config, key, v, result.error))
            return result;
    }
    // True when exactly one of the two is set.
    if (config.tlsCert.empty() != config.tlsKey.empty()) {
        result.error = "tls_cert and tls_key go together";
        return result;
    }
    // The field is empty by default, so loading fails until a source sets it.
    if (config.hashKey.size() < 16) {
        result.error = "hash_key must be set to a secret of at least 16 characters (e.g. openssl rand -hex 32)";
        return result;
    }
    // The built-in value is padded to 8 bytes, so only an explicit empty setting gets here.
    if (config.keyPart.empty()) {
        result.error = "key_part must not be empty";
        return result;
    }
    result.ok = true;
    return result;
}
