// Not built: the console reaching the widgets, which the layer check must refuse.
#include "shell/window.h"
