#pragma once

#include "kiv/keys/Key.h"
#include "kiv/keys/KeyPool.h"

/// The position at which `addTerm` appends.
inline constexpr int32_t kKivAppendTerm = -1;

/// A key made of other keys, its terms. It holds a reference to each. Positions count from 0.
class CKivComplexKeyBase : public CKivKey {
public:
    ~CKivComplexKeyBase() noexcept(false) override;

    int16_t getTermCount() const { return fTermCount; }

    /// Inserts a term; a position past the end appends, and null is ignored. A key can be a term
    /// only once, so one that is a term already, or that holds this key, is added as a clone.
    void addTerm(CKivKey* term, int32_t position = kKivAppendTerm);

    /// The first term on a member, or null.
    CKivKey* getTerm(KivTag tag) const;

    /// Null past the end; the first term for a negative position.
    CKivKey* getTermAtOffset(int16_t position) const;

    /// -1 unless this very key is a term.
    int32_t getTermOffset(CKivKey* term) const;

    // These change nothing when there is no such term.
    void removeTerm(KivTag tag);
    void removeTermAtOffset(int16_t position);
    void swapTerms(int16_t first, int16_t second);
    void swapTerms(CKivKey* first, CKivKey* second);

    void removeAllTerms();

    CKivKey* getFirstLeafTerm() override;
    bool holds(const CKivKeyBase* key) const override;
    bool hasStoredForm() const override;
    int32_t getFileLength(const CKivFormat* format) const override;
    int32_t getNestingDepth() const override;

    /// Fails with "OS Error!" when the terms are not all there.
    void readObject(CKivStream* stream, KivTag tag, int32_t matchMask, KivTag listTag) override;

    /// Writes the terms, as a list under `listTag`. Those without a stored form drop out.
    void writeObject(CKivStream* stream, KivTag listTag) const override;

protected:
    CKivComplexKeyBase();

    /// Without `cloneTerms` the copy has no terms.
    CKivComplexKeyBase(const CKivComplexKeyBase& other, bool cloneTerms);
    CKivComplexKeyBase(const CKivComplexKeyBase&) = delete;

    CKivKey* getFirstTerm() const { return fFirstTerm.get(); }

    /// Writes the key's whole record.
    void writeLogical(CKivStream* stream, KivClassID keyClassID, KivTag itemTag,
                      KivTag listTag) const;

private:
    using Link = TKivSwizzler<CKivKey>;

    /// The link that holds the term at `position`, or the empty one at the end of the chain.
    Link& getLink(int32_t position);

    /// Puts `term` where `link` points, and answers the link behind it.
    Link& insertAt(Link& link, CKivKey* term);
    void removeAt(Link& link);

    int16_t fTermCount = 0;
    Link fFirstTerm;
};

class CKivComplexKey : public CKivComplexKeyBase {
public:
    void* getValuePtr(KivBaseType type) override;

protected:
    CKivComplexKey() = default;
    CKivComplexKey(const CKivComplexKey& other, bool cloneTerms)
        : CKivComplexKeyBase(other, cloneTerms) {}
};

/// Matches what all its terms match; without terms, everything.
class CKivAndKeyBase : public CKivComplexKey {
public:
    CKivAndKeyBase();
    CKivAndKeyBase(const CKivAndKeyBase& other, bool cloneTerms);

    /// How many leading terms follow the order of the index being searched. They alone give the
    /// order answer; 0 counts as 1. Key managers set it, and it is not stored.
    int16_t getOrderedTermCount() const { return fOrderedTermCount; }
    void setOrderedTermCount(int16_t count) { fOrderedTermCount = count; }

    int32_t compare(const CKivPersistBase* target, int32_t position, int32_t* order) const override;
    bool canPositionSearch() const override;
    void getOrder(CKivOrder* order) const override;
    CKivAndKeyBase* asAndKey() override;
    void writeObject(CKivStream* stream, KivTag itemTag) const override;

private:
    int16_t fOrderedTermCount = 0;
};

class CKivAndKey : public TKivPooledKey<CKivAndKey, CKivAndKeyBase> {
public:
    using TKivPooledKey::TKivPooledKey;

    static void New(CKivSwizzler& out);
    CKivKey* clone() const override;
    CKivKey* getAnother() const override;

    static inline constinit TKivImmortal<CKivMetaSwizzler> FMeta;
};

/// Matches the values between two bounds, the bounds included.
class CKivRangeKey : public CKivAndKey {
public:
    /// Either bound may be null. They become the key's terms, and their match masks are changed.
    explicit CKivRangeKey(CKivKey* lower = nullptr, CKivKey* upper = nullptr);
    CKivRangeKey(const CKivRangeKey& other, bool cloneTerms) : CKivAndKey(other, cloneTerms) {}

    static void New(CKivSwizzler& out);
    CKivKey* clone() const override;
    CKivKey* getAnother() const override;
    void readObject(CKivStream* stream, KivTag tag, int32_t matchMask, KivTag listTag) override;
    void writeObject(CKivStream* stream, KivTag itemTag) const override;

    static inline constinit TKivImmortal<CKivMetaSwizzler> FMeta;

private:
    void addBound(CKivKey* bound, int32_t matchMask);
};

/// Matches what any of its terms matches; without terms, nothing. No index serves it.
class CKivOrKeyBase : public CKivComplexKey {
public:
    CKivOrKeyBase();
    CKivOrKeyBase(const CKivOrKeyBase& other, bool cloneTerms);

    int32_t compare(const CKivPersistBase* target, int32_t position, int32_t* order) const override;
    bool canPositionSearch() const override;
    void getOrder(CKivOrder* order) const override;
    void writeObject(CKivStream* stream, KivTag itemTag) const override;
};

class CKivOrKey : public CKivOrKeyBase {
public:
    using CKivOrKeyBase::CKivOrKeyBase;

    static void New(CKivSwizzler& out);
    CKivKey* clone() const override;
    CKivKey* getAnother() const override;

    static inline constinit TKivImmortal<CKivMetaSwizzler> FMeta;
};
