// The shell's view of the model download page controller. Keeps the window and the
// home page independent of whether that controller is part of the build.
#pragma once

#include <QObject>
#include <functional>

#include "catalogtypes.h"

class MainWindowUi;

namespace downloadbridge {

bool available();
void setup(MainWindowUi *ui);
void downloadFromHome(LlmModel m);
bool isBusy();
void stopAll();
// Calls handler (in context's thread, while context lives) when a model's download state may have changed.
void connectStateChanged(QObject *context, std::function<void(LlmModel)> handler);

}  // namespace downloadbridge
