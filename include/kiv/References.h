#pragma once

// Counted references, and references that are stored as an object ID.

#include "kiv/objectmodel/IDSwizzler.h"
#include "kiv/objectmodel/Swizzler.h"
#include "kiv/storage/OddIDSwizzler.h"
#include "kiv/storage/TypedIDSwizzler.h"
