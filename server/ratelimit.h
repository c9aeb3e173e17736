// Token buckets by key (a source address, an installation id): a key may take `burst` at
// once and `perMinute` more each minute. Kept in memory per instance.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;
    // perMinute 0: no limit.
    RateLimiter(double perMinute, double burst, size_t maxKeys = 200000);

    // 0 when a token was taken; otherwise the whole seconds until the next one, at least 1.
    int take(const std::string &key, Clock::time_point now = Clock::now());

private:
    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    double m_perSecond;
    double m_burst;
    size_t m_maxKeys;
    std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_buckets;
};
