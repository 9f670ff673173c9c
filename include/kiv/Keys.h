#pragma once

// The keys from which searches are built, and the comparisons of text.

#include "kiv/indextrees/IDKey.h"
#include "kiv/keys/BlobKey.h"
#include "kiv/keys/ComplexKey.h"
#include "kiv/keys/Key.h"
#include "kiv/keys/ObjectKey.h"
#include "kiv/keys/ReverseKey.h"
#include "kiv/keys/TextCompare.h"
#include "kiv/keys/TextKey.h"
#include "kiv/keys/TypeKey.h"
#include "kiv/keys/WildKey.h"
