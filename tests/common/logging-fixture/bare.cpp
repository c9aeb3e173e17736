// Not built: the log check must refuse this file's bare debug line.
#include <QDebug>

void logSomething()
{
    qDebug() << "[shell] a line without its category";
}
