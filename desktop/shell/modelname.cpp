#include "shell/modelname.h"

#include <QCoreApplication>

#include "orchestration/plat.h"

namespace {
// The catalogue's display names, looked up in the home page controller's context
// (where they were first translated) so the English translation can name the models too.
[[maybe_unused]] const char *const kModelNames[] = {QT_TRANSLATE_NOOP("HomeHandler", "猎户星空大模型"),
                                                    QT_TRANSLATE_NOOP("HomeHandler", "通义千问大模型")};
} // namespace

QString modelDisplayName(LlmModel m)
{
    return QCoreApplication::translate("HomeHandler", modelTable().value(int(m)).displayName.toUtf8().constData());
}

QString modelLabel(LlmModel m)
{
    return modelDisplayName(m) + (m == LlmModel::OrionStar ? QStringLiteral(" 14B") : QStringLiteral(" 7B"));
}
