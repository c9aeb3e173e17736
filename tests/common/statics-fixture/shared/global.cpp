// Not built: Qt's global static, which the static check must refuse.
#include <QString>

Q_GLOBAL_STATIC(QString, g_text)
