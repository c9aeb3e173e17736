// One upload in flight; travels with its HTTP reply as the "callback_userdata" property.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

struct ReportTask {
    int kind = 0;  // 0 = score record, the only kind there is
    QString url;
    QString body;
    QList<int> recordIds;
};

Q_DECLARE_METATYPE(ReportTask)
