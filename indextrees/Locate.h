#pragma once

#include <cstdint>

#include "kiv/indextrees/Collection.h"
#include "kiv/keys/Key.h"

/// How an entry stands to a key: the position code, and the answer of the comparison.
struct KivProbe {
    int32_t code = kKivEqual;
    int32_t answer = kKivEqual;
};

/// The place of a key among `count` sorted entries, where `probe(index)` tells how entry `index`
/// stands to it; `code` and `answer` are the probe's at that place, or `kKivBetween` for a gap. The
/// ends are probed before the bisection, so that sorted insertions cost two comparisons.
template <class Probe>
int32_t KivLocate(int32_t count, Probe probe, int32_t& code, int32_t& answer) {
    const int32_t last = count - 1;
    KivProbe end = probe(0);
    const bool afterFirst = end.code == kKivLess;
    if (afterFirst && last > 0) end = probe(last);
    code = end.code;
    answer = end.answer;
    if (!afterFirst) return 0;
    if (code == kKivEqual) return last;
    if (code != kKivGreater) return last + 1;

    code = answer = kKivBetween;
    int32_t low = 1;
    for (int32_t high = last; low < high;) {
        const int32_t middle = (low + high) / 2;
        const int32_t side = probe(middle).code;
        if (side == kKivLess) {
            low = middle + 1;
        } else if (side == kKivGreater) {
            high = middle;
        } else {
            code = answer = side;
            return middle;
        }
    }
    return low;
}
