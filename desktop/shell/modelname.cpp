#include "shell/modelname.h"

#include <QCoreApplication>

#include <iterator>

namespace {
// The catalogue's display names, looked up in the home page controller's context
// (where they were first translated) so the English translation can name the models too.
const char *const kModelNames[] = {QT_TRANSLATE_NOOP("HomeHandler", "猎户星空大模型"),
                                                    QT_TRANSLATE_NOOP("HomeHandler", "通义千问大模型")};
} // namespace

QString modelDisplayName(LlmModel m)
{
    const int i = int(m);
    if (i < 0 || i >= int(std::size(kModelNames)))
        return QString();
    return QCoreApplication::translate("HomeHandler", kModelNames[i]);
}

QString modelLabel(LlmModel m)
{
    return modelDisplayName(m) + (m == LlmModel::OrionStar ? QStringLiteral(" 14B") : QStringLiteral(" 7B"));
}
