// Version comparison, URL signing and the settings of the self-update.
#pragma once

#include <QString>

struct Settings;

namespace UpdateCheck {

// True when `offered` is a later dot-separated version than `current`. Missing parts
// count as "0" and parts that are not decimal numbers as 0.
bool isNewerVersion(const QString &current, const QString &offered);

// "<url>?auth_key=<md5>&expires=<expires>", the digest taken over the decoded path,
// the shared signing text and the expiry. The url itself is kept as it is.
QString signUrl(const QString &url, const QString &signText, qint64 expires);

// "https://<host>/ai/zyntra_pc_v1.dat"
QString manifestUrl(const QString &host);

// Settings of the installation ([update] host and sign_text in config.ini), with the
// project's defaults when absent. The signing text must never reach a log or a widget.
QString updateHost(const Settings &settings);
QString signText(const Settings &settings);
// [update] check_timeout_ms: how long the manifest request may go without a byte.
int checkTimeoutMs(const Settings &settings);

} // namespace UpdateCheck
