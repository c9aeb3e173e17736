#include "ratelimit.h"

#include <algorithm>
#include <cmath>

RateLimiter::RateLimiter(double perMinute, double burst, size_t maxKeys)
    : m_perSecond(perMinute / 60.0), m_burst(std::max(1.0, burst)), m_maxKeys(maxKeys)
{
}

int RateLimiter::take(const std::string &key, Clock::time_point now)
{
    if (m_perSecond <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_buckets.size() >= m_maxKeys) {
        // Full buckets say nothing a new bucket would not: drop them. Should every key still
        // be in use, start afresh rather than grow without bound.
        for (auto it = m_buckets.begin(); it != m_buckets.end();) {
            const double refilled =
                it->second.tokens + std::chrono::duration<double>(now - it->second.at).count() * m_perSecond;
            it = refilled >= m_burst ? m_buckets.erase(it) : std::next(it);
        }
        if (m_buckets.size() >= m_maxKeys)
            m_buckets.clear();
    }
    auto [it, fresh] = m_buckets.try_emplace(key, Bucket{m_burst, now});
    Bucket &b = it->second;
    if (!fresh) {
        b.tokens = std::min(m_burst, b.tokens + std::chrono::duration<double>(now - b.at).count() * m_perSecond);
        b.at = now;
    }
    if (b.tokens >= 1) {
        b.tokens -= 1;
        return 0;
    }
    return std::max(1, static_cast<int>(std::ceil((1 - b.tokens) / m_perSecond)));
}
