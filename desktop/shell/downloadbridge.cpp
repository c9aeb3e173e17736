#include "downloadbridge.h"

#include <QDebug>

#if __has_include("downloadhandler.h")
#include "downloadhandler.h"
#define ZYNTRA_HAVE_DOWNLOADS 1
#endif

namespace downloadbridge {

#ifdef ZYNTRA_HAVE_DOWNLOADS
bool available() { return true; }
void setup(MainWindowUi *ui) { DownloadHandler::instance().setup(ui); }
void downloadFromHome(LlmModel m) { DownloadHandler::instance().downloadFromHome(m); }
bool isBusy() { return DownloadHandler::instance().isBusy(); }
void stopAll() { DownloadHandler::instance().stopAll(); }
void connectStateChanged(QObject *context, std::function<void(LlmModel)> handler)
{
    QObject::connect(&DownloadHandler::instance(), &DownloadHandler::sig_modelDownloadStateChanged, context,
                     [handler = std::move(handler)](LlmModel m) { handler(m); });
}
#else
bool available() { return false; }
void setup(MainWindowUi *) {}
void downloadFromHome(LlmModel m) { qDebug() << "[download] no download controller; model" << int(m); }
bool isBusy() { return false; }
void stopAll() {}
void connectStateChanged(QObject *, std::function<void(LlmModel)>) {}
#endif

}  // namespace downloadbridge
