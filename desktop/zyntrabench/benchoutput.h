// zyntrabench's four output formats: pure functions of the result documents, one per
// measured repetition (gathered by orchestration/repetitions), so every format says the
// same numbers.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include "orchestration/repetitions.h"

QString writeJson(const QList<QJsonObject> &runs, const QJsonObject &metadata);
QString writeJsonl(const QList<QJsonObject> &runs);
QString writeCsv(const QList<QJsonObject> &runs);
QString writeMarkdown(const QList<QJsonObject> &runs, const QJsonObject &metadata);
// By format name (json, jsonl, csv, md); empty for an unknown one.
QString writeOutput(const QString &format, const QList<QJsonObject> &runs, const QJsonObject &metadata);

// Parsing back (tests, tools): rows of csv text as objects of numbers and texts.
QList<QJsonObject> parseCsv(const QString &text);
