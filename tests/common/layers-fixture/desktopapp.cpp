// Not built: the composition root naming a header without its folder.
#include "plat.h"
