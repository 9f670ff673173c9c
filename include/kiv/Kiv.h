#pragma once

// The whole engine.

#if __cplusplus < 202002L
#error "Kiv needs C++20 or later: compile with -std=c++20."
#else

#include "kiv/Database.h"
#include "kiv/Environment.h"
#include "kiv/Keys.h"
#include "kiv/Members.h"
#include "kiv/Memory.h"
#include "kiv/Navigation.h"
#include "kiv/Persist.h"
#include "kiv/References.h"
#include "kiv/Storage.h"
#include "kiv/indextrees/Head.h"
#include "kiv/indextrees/Hnode.h"
#include "kiv/indextrees/IDIndex.h"
#include "kiv/indextrees/Inode.h"
#include "kiv/indextrees/TypedNode.h"

#endif
