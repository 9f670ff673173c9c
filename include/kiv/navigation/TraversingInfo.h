#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

#include "kiv/objectmodel/Types.h"

/// The path from the class at which a walk started down to the class being walked.
/// Stepping back only hides classes; they are forgotten at the next push.
class CKivTraversingInfo {
public:
    /// The classes held, hidden ones included.
    int32_t getCount() const { return static_cast<int32_t>(fClasses.size()); }

    /// How many classes are hidden.
    int32_t getBackStep() const { return fBackStep; }

    /// The length of the path, which is the position of its top.
    int32_t getDepth() const { return getCount() - fBackStep; }

    /// Position 1 is the class at which the walk started.
    KivClassID getClassAt(int32_t position) const {
        assert(position >= 1 && position <= getCount());
        return fClasses[position - 1];
    }

    /// The last class of the path; 0 when the path is empty.
    KivClassID getTop() const { return getDepth() > 0 ? getClassAt(getDepth()) : 0; }

    void push(KivClassID classID) {
        truncate(getDepth());
        fClasses.push_back(classID);
    }

    /// Hides the top class, if there is one.
    void stepBack() {
        if (getDepth() > 0) ++fBackStep;
    }

    /// Steps back until `classID` is on top. When it is not on the path, answers false and stops
    /// at the class at which the walk started.
    bool stepBackTo(KivClassID classID) {
        while (getDepth() > 1 && getTop() != classID) stepBack();
        return getDepth() > 0 && getTop() == classID;
    }

    /// Keeps the first `count` classes, with none hidden.
    void truncate(int32_t count) {
        assert(count >= 0 && count <= getCount());
        fClasses.resize(count);
        fBackStep = 0;
    }

    void clear() { truncate(0); }

private:
    std::vector<KivClassID> fClasses;
    int32_t fBackStep = 0;
};
