// Where catalogue models come from on the model hub: the hub's address and the token for
// gated repositories. Built once by the composition root from [hub] endpoint and the
// environment the hub's own clients read (HF_ENDPOINT, HF_TOKEN, HF_HOME).
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

struct HubSettings {
    static constexpr const char *kDefaultEndpoint = "https://huggingface.co";

    QUrl endpoint;
    // The token itself, or empty. Sent to the endpoint's host only; never logged or
    // written anywhere.
    QByteArray token;

    // configuredEndpoint: the [hub] endpoint setting, empty when not set. HF_ENDPOINT
    // overrides it; an address that is not https (or has no host) falls back to the
    // default, so a typo never sends the token in the clear.
    static HubSettings from(const QString &configuredEndpoint, const QProcessEnvironment &env);
    // HF_TOKEN, else the token file of the hub's cache folder ($HF_HOME/token, HF_HOME
    // defaulting to $XDG_CACHE_HOME/huggingface or ~/.cache/huggingface).
    static QByteArray tokenFrom(const QProcessEnvironment &env);
};

// A repository name as the hub spells it: "<owner>/<name>" of letters, digits, "-", "_"
// and "." (not starting with "." and without ".."). Outside input never steers a path
// beyond that shape.
bool isHubRepoName(const QString &repo);
// A file path inside a repository: relative, no "." or ".." parts, no empty part.
bool isHubFileName(const QString &file);
// A branch, tag or commit: letters, digits, "-", "_", ".", "/" and no "..".
bool isHubRevision(const QString &revision);
