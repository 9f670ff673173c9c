#pragma once

// The engine's process-wide settings, its events and failures, and file formats.

#include "kiv/database/Events.h"
#include "kiv/objectmodel/Environment.h"
#include "kiv/objectmodel/Failure.h"
#include "kiv/objectmodel/Format.h"
