/*
 * Lets a text kept in a blob serve as a search key. The key owns a copy of the text and compares
 * it through the text comparison that it inherits. Two classes come from the one template, for
 * strings and for Unicode, and the functions at the end make such keys from an object's member.
 */
#include "kiv/keys/BlobKey.h"

#include "keys/EntryText.h"
#include "keys/KeyInternals.h"
#include "kiv/metadata/Convert.h"
#include "kiv/objectmodel/Persist.h"

namespace {

// Answers null if the object gives no text for `tag`. Otherwise the caller gets a new key, which
// has copied the text and does not need the local one.
template <class Key, class Text>
Key* KeyFromObject(const CKivPersist* object, KivTag tag) {
    Text text;
    return object->getValue(tag, Key::kTextType, &text) ? new Key(tag, text) : nullptr;
}

}  // namespace

template <class Self, class Text>
TKivBlobTextKey<Self, Text>::TKivBlobTextKey(KivTag tag, const Text& text) : CKivTypeKey(tag) {
    // Making room for the copy must not recycle what is being copied.
    const CKivBlobBusyFocus inUse(&text);
    fValue.setText(text.getText());
}

template <class Self, class Text>
void TKivBlobTextKey<Self, Text>::New(CKivSwizzler& out) {
    out.assign(new Self);
}

template <class Self, class Text>
CKivKey* TKivBlobTextKey<Self, Text>::clone() const {
    // The cast makes the copy a full `Self`, with its text, and not just the template's part of
    // it.
    return new Self(static_cast<const Self&>(*this));
}

template <class Self, class Text>
CKivKey* TKivBlobTextKey<Self, Text>::getAnother() const {
    return new Self;
}

template <class Self, class Text>
int32_t TKivBlobTextKey<Self, Text>::compare(const CKivPersistBase* source, int32_t position,
                                             int32_t* order) const {
    // A key that matches everything answers equal without looking at the entry's text.
    return answer(isMatchAll() ? kKivEqual : textCompare(source, position, getText()), order);
}

template <class Self, class Text>
bool TKivBlobTextKey<Self, Text>::canPositionSearch() const {
    return canPositionTextSearch();
}

template <class Self, class Text>
bool TKivBlobTextKey<Self, Text>::setValue(KivBaseType type, const void* value) {
    return KivConvertKeyValue(type, value, kTextType, &fValue);
}

template <class Self, class Text>
void* TKivBlobTextKey<Self, Text>::getValuePtr(KivBaseType) {
    // Points to the text object, not to its characters, whatever type is asked for.
    return &fValue;
}

template <class Self, class Text>
int32_t TKivBlobTextKey<Self, Text>::getFileLength(const CKivFormat*) const {
    return getTextRecordLength(PKivTextType<Char>::FValueFileLength);
}

template <class Self, class Text>
void TKivBlobTextKey<Self, Text>::writeObject(CKivStream* stream, KivTag itemTag) const {
    // The record carries the class ID of the plain text type's key, not one of the blob key's own.
    writeTextRecord(stream, KivValueKeyID(PKivTextType<Char>::FBaseType), itemTag, getText());
}

template class TKivBlobTextKey<CKivBlobStringKey, EKivString>;
template class TKivBlobTextKey<CKivBlobUnicodeKey, EKivUnicode>;

CKivBlobStringKey* KivGetBlobStringKey(const CKivPersist* object, KivTag tag) {
    return KeyFromObject<CKivBlobStringKey, EKivString>(object, tag);
}

CKivBlobUnicodeKey* KivGetBlobUnicodeKey(const CKivPersist* object, KivTag tag) {
    return KeyFromObject<CKivBlobUnicodeKey, EKivUnicode>(object, tag);
}
