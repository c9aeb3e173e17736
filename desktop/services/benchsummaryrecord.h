// The binary form of a BenchSummary kept in the history table: QDataStream version 19,
// big-endian, fields in the order stored files rely on. n_valid_questions and
// avg_t_load_ms are not kept.
#pragma once

#include <QByteArray>

#include "orchestration/benchsummary.h"

class BenchSummaryRecord {
public:
    static QByteArray encode(const BenchSummary &summary);
    // Reads field by field into summary; a record that ends early leaves the rest
    // empty, and a list or map cut short comes back empty. True when the whole
    // record was read.
    static bool decode(const QByteArray &bytes, BenchSummary &summary);
};
