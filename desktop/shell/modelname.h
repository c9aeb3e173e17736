// What the pages call a model, in the interface language.
#pragma once

#include <QString>

#include "orchestration/catalogtypes.h"

// The catalogue's display name ("通义千问大模型").
QString modelDisplayName(LlmModel m);
// The display name with its size (" 14B", " 7B").
QString modelLabel(LlmModel m);
