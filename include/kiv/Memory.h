#pragma once

// The budget for loaded objects.

#include "kiv/objectmodel/Recyclable.h"
