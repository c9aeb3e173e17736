// Not built: shared code reaching into the desktop, which the layer check must refuse.
#include "orchestration/plat.h"
