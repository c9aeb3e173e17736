// What happens to a finished run outside the orchestration core: the local database,
// system information and the reporter. The services register one implementation;
// without one, a run is scored but neither stored nor reported (and that is logged).
#pragma once

#include <QJsonObject>
#include <QStringList>
#include <functional>

#include "orchestration/benchsummary.h"

class BenchHandoff {
public:
    virtual ~BenchHandoff() = default;

    // A run that scored above 0: the latest-run row replaced and the run added to the
    // run history, with the document's per-phase figures and metadata.
    virtual void storeHistory(const BenchSummary &summary, const QJsonObject &document) = 0;

    // Starts the system information collection (including the NVIDIA tool output)
    // and calls finished on the GUI thread when it is done. False when it could not
    // start; the report is then sent at once.
    virtual bool startCollect(std::function<void()> finished) = 0;
    // The NVIDIA tool output the collection last captured; empty if never.
    virtual QString nvidiaSmiOutput() const = 0;

    // Processor and graphics adapter names from system information; may be empty.
    virtual QStringList cpuNames() const = 0;
    virtual QStringList gpuNames() const = 0;

    // recordScore, then reportScore with the result document.
    virtual void reportResults(const QJsonObject &document) = 0;
};
