#pragma once

// Persistent objects, and the metaclasses that describe their classes.

#include "kiv/indextrees/IndexID.h"
#include "kiv/objectmodel/Index.h"
#include "kiv/objectmodel/MetaClass.h"
#include "kiv/objectmodel/MetaClassTable.h"
#include "kiv/objectmodel/MetaKey.h"
#include "kiv/objectmodel/Persist.h"
#include "kiv/objectmodel/PersistClass.h"
#include "kiv/objectmodel/PersistGate.h"
