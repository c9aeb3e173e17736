// An orchestration file reaching up into the shell: the layer check must refuse it.
#include "shell/window.h"
