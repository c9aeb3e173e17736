// Not built: a layer reaching up to the composition root, which the layer check must refuse.
#include "desktopapp.h"
