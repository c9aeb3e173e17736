// The shell's narrow view of the model download page controller: what the window
// and the home page need of it, without its downloader and hashing headers.
#pragma once

#include <QObject>
#include <functional>

#include "catalogtypes.h"

class MainWindowUi;

namespace downloadbridge {

void setup(MainWindowUi *ui);
void downloadFromHome(LlmModel m);
bool verifyPending();
bool isBusy();
void stopAll();
// Calls handler (in context's thread, while context lives) when a model's download state may have changed.
void connectStateChanged(QObject *context, std::function<void(LlmModel)> handler);

} // namespace downloadbridge
