// The program's command-line switches: --ttkm (debug mode), --lang-en, --lang-cn.
// Unknown options and parse errors are ignored.
#pragma once

#include <QString>
#include <QStringList>

class QTranslator;

struct StartupOptions {
    bool debugMode = false;
    bool english = false; // --lang-en without --lang-cn

    static StartupOptions parse(const QStringList &arguments);
    // For English, loads benchmark_en_US from assetsDir into translator and installs it.
    // False when the translation was wanted but could not be loaded (the texts stay
    // Chinese). The debug mode goes into the program's settings (Settings::load).
    bool apply(QTranslator &translator, const QString &assetsDir) const;
    // For the Chinese interface, Qt's own texts (file dialogs, standard buttons) in
    // Chinese from the system's Qt translations; false when they are not installed.
    bool applyQtTexts(QTranslator &translator) const;
};
