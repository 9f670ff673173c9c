/*
 * Links complex members into a chain that grows at its tail, and supplies a `construct` that does
 * nothing by default.
 */
#include "kiv/metadata/ComplexMember.h"

void CKivComplexMember::construct(const void*, CKivPersist*) {}

CKivComplexMember* CKivComplexMember::addComplexMember(CKivComplexMember* member) {
    return getLastComplex()->fNextComplex = member;
}

CKivComplexMember* CKivComplexMember::getLastComplex() {
    CKivComplexMember* last = this;
    while (last->fNextComplex != nullptr) last = last->fNextComplex;
    return last;
}
