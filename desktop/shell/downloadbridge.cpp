/*
 * Forwards each bridge call to the one object that DownloadHandler::instance() returns, so callers
 * share its state without holding a handler.
 */
#include "downloadbridge.h"

#include "downloadhandler.h"

namespace downloadbridge {

void setup(MainWindowUi *ui)
{
    DownloadHandler::instance().setup(ui);
}
void downloadFromHome(LlmModel m)
{
    DownloadHandler::instance().downloadFromHome(m);
}
bool verifyPending()
{
    return DownloadHandler::instance().verifyPending();
}
bool isBusy()
{
    return DownloadHandler::instance().isBusy();
}
void stopAll()
{
    DownloadHandler::instance().stopAll();
}
void connectStateChanged(QObject *context, std::function<void(LlmModel)> handler)
{
    // The lambda owns the handler, so the caller's copy need not outlive this call. Each further
    // call adds another connection.
    QObject::connect(&DownloadHandler::instance(), &DownloadHandler::sig_modelDownloadStateChanged, context,
                     [handler = std::move(handler)](LlmModel m) { handler(m); });
}

} // namespace downloadbridge
