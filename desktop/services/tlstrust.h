// Extra certificate authorities for TLS peers, from the installation's config.ini
// ([network] extra_ca_file: absolute path of a PEM file). They are added to the
// default trust store; verification itself is never relaxed.
#pragma once

#include <QString>

struct Settings;

class TlsTrust {
public:
    // Adds the configured file's certificates to QSslConfiguration's default
    // configuration; call once at start-up before the first request. Returns how many
    // certificates were added (0 when none is configured or the file is unusable).
    static int apply(const Settings &settings);
    static int addCaFile(const QString &pemPath);
};
