// Reading the sealed question set into the desktop program's question list. A pure
// function of the file, so the bench thread and the console front end read it alike
// and the console can say why a set is unusable before any runner starts.
#pragma once

#include <QList>
#include <QString>

#include "orchestration/questionresult.h"

struct QuestionSet {
    bool opened = false; // the file could be opened
    qint64 bytes = 0;    // its length
    QString version;     // "version" of the document
    QList<QuestionResult> questions;
    // Why the set is unusable (cannot be opened, seal does not open, not a JSON object,
    // no questions); empty when questions were read.
    QString error;
};

QuestionSet readQuestionSet(const QString &path);
