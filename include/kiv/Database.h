#pragma once

// Databases and their transactions.

#include "kiv/database/Class.h"
#include "kiv/database/Database.h"
#include "kiv/database/Events.h"
#include "kiv/database/Transaction.h"
