// The service's settings: a configuration file of "key = value" lines, then the
// command line, each value overriding the one before.
#pragma once

#include <string>
#include <vector>

struct ServerConfig {
    std::string listenAddress = "127.0.0.1";
    unsigned short listenPort = 8080;
    std::string databaseUrl = "dbname=zyntra_reports";
    std::string tlsCert;  // both empty: plain HTTP (TLS ends at a reverse proxy)
    std::string tlsKey;
    std::string keyPart;  // the sealed-text key part; the build's value by default
    std::string hashKey;  // key of the installation hash shown on the pages; required
    int threads = 8;
    int writers = 4;  // database writers; each commits the reports waiting at that moment
    std::size_t maxBodyBytes = 1 << 20;
    int maxDepth = 32;
    int readTimeoutSeconds = 30;
    int shutdownGraceSeconds = 10;
    // The page queries' own threads and connections, their waiting queue and statement timeout.
    int pageThreads = 2;
    int pageQueue = 64;
    int pageTimeoutMs = 2000;
    // Where the page queries go; empty: database_url. A standby's address (or a multi-host
    // string with target_session_attrs=prefer-standby) takes the board's reads off the primary.
    std::string pageDatabaseUrl;
    // Reports per minute and at once, per source address and per installation id (0: no limit).
    double rateAddressPerMinute = 60;
    double rateAddressBurst = 120;
    double rateInstallationPerMinute = 6;
    double rateInstallationBurst = 30;
    // The summaries' upkeep and the quarantine of runs far outside their device's spread.
    int summaryIntervalMs = 1000;
    int quarantineMachines = 20;
    double quarantineZ = 3.5;
    std::string adminToken;  // empty: no moderation API
    int retentionMonths = 0;  // months of reports kept (this one included); 0: all
    std::string portFile;  // receives the bound port (listen port 0 picks a free one)
    bool trustForwardedFor = false;  // behind a proxy: log its X-Forwarded-For
};

struct ConfigResult {
    bool ok = false;
    bool exitNow = false;  // --help or --version was answered
    std::string error;
};

// Reads --config FILE first (when given), then applies the other options.
ConfigResult loadServerConfig(const std::vector<std::string> &args, ServerConfig &config);

// Applies one "key = value" setting; false with error for an unknown key or bad value.
bool applySetting(ServerConfig &config, const std::string &key, const std::string &value, std::string &error);

std::string serverUsage();
