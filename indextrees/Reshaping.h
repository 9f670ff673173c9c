#pragma once

#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/Recyclable.h"

/// Holds recycling off while a tree changes shape, so that the tree is neither committed half
/// changed nor left so by "Out of memory!". The few nodes made or loaded meanwhile come out of the
/// budget's reserve.
class CKivReshaping {
private:
    TKivFocus<bool> fNoRecycling{CKivRecyclable::FRecycling, true};
};
