/*
 * Reads the language and debug switches into a plain value and installs the translations that
 * follow from it. The two apply methods serve opposite languages: apply() loads the program's
 * English texts, applyQtTexts() loads Qt's Chinese ones, and each returns true at once when the
 * other language is in use. The caller must keep the translator alive while it is installed,
 * because Qt stores only its address.
 */
#include "shell/startupoptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "shell/logcategories.h"

StartupOptions StartupOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption debug(QStringLiteral("ttkm"));
    const QCommandLineOption english(QStringLiteral("lang-en"));
    const QCommandLineOption chinese(QStringLiteral("lang-cn"));
    parser.addOptions({debug, english, chinese});
    // "-ttkm" stays four one-letter options, so it does not switch on debug mode.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Unlike process(), parse() neither prints an error nor ends the program when it meets an
    // unknown option.
    parser.parse(arguments);

    StartupOptions options;
    options.debugMode = parser.isSet(debug);
    options.english = parser.isSet(english) && !parser.isSet(chinese);
    return options;
}

bool StartupOptions::applyQtTexts(QTranslator &translator) const
{
    if (english)
        return true;
    if (!translator.load(QStringLiteral("qt_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        qCDebug(lcShell) << "[shell] no Qt translation qt_zh_CN: Qt's own dialogs stay in English";
        return false;
    }
    QCoreApplication::installTranslator(&translator);
    return true;
}

bool StartupOptions::apply(QTranslator &translator, const QString &assetsDir) const
{
    if (debugMode)
        qCDebug(lcShell) << "debug mode!";
    if (!english)
        return true;
    if (!translator.load(QStringLiteral("benchmark_en_US"), assetsDir))
        return false;
    QCoreApplication::installTranslator(&translator);
    return true;
}
