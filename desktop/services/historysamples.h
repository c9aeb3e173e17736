// A stored run as the passes a comparison reads: the values of its repetitions where the
// run kept them, else its one pass (the summary's score and the stored phases).
#pragma once

#include "orchestration/runcomparison.h"

struct HistoryEntry;

RunSamples samplesFromHistory(const HistoryEntry &entry);
// How many passes the stored run had (1 for a run stored without repetitions).
int storedPasses(const HistoryEntry &entry);
