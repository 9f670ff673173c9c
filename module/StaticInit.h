#pragma once

// The start-up bodies of the engine's source files. The module calls each with
// (1, kKivModulePriority) when it is loaded and with (0, kKivModulePriority) when it is unloaded;
// any other pair does nothing. No body relies on another having run.

// Object model
void RecyclableFileStaticInit(int startUp, int priority);
void MetaClassFileStaticInit(int startUp, int priority);
void PersistFileStaticInit(int startUp, int priority);
void SwizzlerFileStaticInit(int startUp, int priority);

// Member metadata

// Storage
void IOBlockFileStaticInit(int startUp, int priority);
void StreamFileStaticInit(int startUp, int priority);
void FileStreamFileStaticInit(int startUp, int priority);
void BlobFileStaticInit(int startUp, int priority);
void BlobStringFileStaticInit(int startUp, int priority);
void FreeListFileStaticInit(int startUp, int priority);

// Keys
void KeyFileStaticInit(int startUp, int priority);
void StringCaseKeyFileStaticInit(int startUp, int priority);

// Index trees
void EntryFileStaticInit(int startUp, int priority);
void InodeFileStaticInit(int startUp, int priority);
void HnodeFileStaticInit(int startUp, int priority);
void IDIndexFileStaticInit(int startUp, int priority);
void BooleanIndexFileStaticInit(int startUp, int priority);
void ShortIndexFileStaticInit(int startUp, int priority);
void ULongIndexFileStaticInit(int startUp, int priority);
void LongIndexFileStaticInit(int startUp, int priority);
void LongLongIndexFileStaticInit(int startUp, int priority);
void FloatIndexFileStaticInit(int startUp, int priority);
void DoubleIndexFileStaticInit(int startUp, int priority);
void LongDoubleIndexFileStaticInit(int startUp, int priority);
void GuidIndexFileStaticInit(int startUp, int priority);
void NativeStringIndexFileStaticInit(int startUp, int priority);
void StringIndexFileStaticInit(int startUp, int priority);
void UnicodeIndexFileStaticInit(int startUp, int priority);

// Database
void ClassFileStaticInit(int startUp, int priority);
void SubclassFileStaticInit(int startUp, int priority);
void DatabaseFileStaticInit(int startUp, int priority);
void LaundryFileStaticInit(int startUp, int priority);

// Navigation
void IteratorFileStaticInit(int startUp, int priority);
void IndexIteratorFileStaticInit(int startUp, int priority);
void SetFileStaticInit(int startUp, int priority);
void QueryFileStaticInit(int startUp, int priority);
