// How a cursor moves by position: up from its leaf and down again, past whole subtrees.

#include <algorithm>

#include "kiv/navigation/Iterator.h"

namespace {

using NodeRef = TKivSwizzler<CKivCollection>;

/// Empty for a bucket of a hash node that holds nothing.
NodeRef ChildOf(const CKivCollection& node, int32_t position) {
    TKivSwizzler<CKivPersistBase> child;
    node.getObject(child, position);
    return NodeRef(child);
}

/// Passes over the children of `node` from `position` on, taking their entries off `skip`, and
/// answers the first child that has more entries than are left to skip.
NodeRef SkipChildren(const CKivCollection& node, int32_t position, int32_t direction,
                     int64_t& skip) {
    for (; position >= 0 && position < node.getCount(); position += direction) {
        NodeRef child = ChildOf(node, position);
        if (!child) continue;
        if (skip < child->getFruitCount()) return child;
        skip -= child->getFruitCount();
    }
    return {};
}

/// The subtree that holds the entry which lies `skip` entries beyond `node`; empty if the tree ends
/// first. `skip` comes back as what is left to skip inside the subtree, or beyond the tree.
NodeRef Climb(NodeRef node, int32_t direction, int64_t& skip) {
    for (; node->getParentNode() != nullptr; node = node->getParentNode()) {
        const CKivCollection& parent = *node->getParentNode();
        const int32_t nearEnd = direction > 0 ? 0 : parent.getCount() - 1;
        const int32_t inSiblings = parent.getFruitCount() - node->getFruitCount();
        if (node->getPosition() == nearEnd && skip >= inSiblings) {
            // All siblings lie on the way, so none has to be read.
            skip -= inSiblings;
        } else if (NodeRef found =
                       SkipChildren(parent, node->getPosition() + direction, direction, skip)) {
            return found;
        }
    }
    return {};
}

/// The leaf below `node` that holds the entry `skip` entries in.
NodeRef Descend(NodeRef node, int32_t direction, int64_t& skip) {
    while (!node->isLeaf()) {
        node = SkipChildren(*node, direction > 0 ? 0 : node->getCount() - 1, direction, skip);
        // Only a damaged node counts more entries than its children have.
        KivRequire(node.get() != nullptr);
    }
    return node;
}

}  // namespace

int32_t CKivIteratorBase::fastAdvance(int32_t distance) {
    if (!checkTree() || !fLeaf) {
        cutLoose();
        return distance;
    }
    const int64_t target = int64_t{fIndex} + distance;
    if (target >= 0 && target < fLeaf->getCount()) {
        fIndex = static_cast<int32_t>(target);
    } else {
        const int32_t direction = distance > 0 ? 1 : -1;
        int64_t skip =
            std::max<int64_t>(direction > 0 ? target - fLeaf->getCount() : -target - 1, 0);
        const NodeRef subtree = Climb(fLeaf, direction, skip);
        if (!subtree) {
            runOff(direction > 0);
            return static_cast<int32_t>(skip * direction);
        }
        const NodeRef leaf = Descend(subtree, direction, skip);
        standOn(leaf, static_cast<int32_t>(direction > 0 ? skip : leaf->getCount() - 1 - skip));
    }
    fState = kKivOnEntry;
    fEntryValid = true;
    return 0;
}
