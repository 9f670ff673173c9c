#pragma once

// Selections, iterators, queries and sets.

#include "kiv/navigation/IndexIterator.h"
#include "kiv/navigation/Iterator.h"
#include "kiv/navigation/PseudoSetMember.h"
#include "kiv/navigation/Query.h"
#include "kiv/navigation/Select.h"
#include "kiv/navigation/Set.h"
#include "kiv/navigation/SetIterator.h"
#include "kiv/navigation/SetMember.h"
#include "kiv/navigation/SetValue.h"
