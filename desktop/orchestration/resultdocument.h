// The result document of a run, built from the run's values alone: the desktop stores and
// reports it, zyntrabench prints it, so one builder spells its members.
#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include "orchestration/benchsummary.h"
#include "orchestration/catalogtypes.h"
#include "orchestration/deviceresult.h"
#include "orchestration/questionresult.h"

QJsonObject resultDocument(const BenchSummary &summary, LlmModel model, const QMap<DeviceType, DeviceResult> &devices,
                           const QMap<DeviceType, QMap<int, QuestionResult>> &questionResults,
                           const QString &nvidiaSmi, bool debug);
