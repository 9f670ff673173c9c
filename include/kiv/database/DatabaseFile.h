#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "kiv/indextrees/Head.h"
#include "kiv/objectmodel/Failure.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/storage/ContainerStream.h"

class CKivCommitState;
struct EKivCommitTarget;

/// The file of one database and the values of its header. The database owns one.
///
/// What holds between calls:
/// - This part owns the stream on the file, and the save-as stream while there is one. A save-as
///   stream exists only while the open database has been given another file: the next commit
///   copies the file to it and goes on with it alone. Output goes to the save-as stream until then.
/// - A format that is made while there is no stream waits here, and the next stream takes it.
/// - The length of the file after the next commit is the stream's, or while there is no stream the
///   one kept here. A change of it changes the header.
/// - The header's values are the file's as last read or written, unless the header is marked
///   changed; then the next commit writes them. A change of the length or a draw of IDs marks it
///   here; whoever sets another value marks it. The committed next ID is the counter that the file
///   holds, and IDs from it on have been handed out since.
/// - What opening and closing keep: whether an open converts the file, whether temporary objects
///   are removed, and whether the last close keeps the trees that are loaded. Each database starts
///   with the defaults, and a reset puts them back.
class CKivDatabaseFile {
public:
    CKivDatabaseFile() = default;
    CKivDatabaseFile(const CKivDatabaseFile&) = delete;
    CKivDatabaseFile& operator=(const CKivDatabaseFile&) = delete;
    ~CKivDatabaseFile() noexcept(false);

    // --- The streams

    /// The stream on the file; null until the database is named.
    CKivContainerStream* getStream() const { return fStream; }
    bool isOpen() const { return fStream != nullptr && fStream->isOpen(); }

    /// The stream that takes over at the next commit; null for none.
    CKivContainerStream* getSaveAsStream() const { return fSaveAsStream; }

    /// Where output goes: the save-as stream if there is one, else the stream.
    CKivContainerStream* getOutputStream() const {
        return fSaveAsStream != nullptr ? fSaveAsStream : fStream;
    }

    /// Takes ownership of `stream` while there is none, and hands it the formats that wait.
    void adoptStream(CKivContainerStream* stream);

    /// Closes the stream, if there is one, which forgets its formats and its opens.
    void closeStream();

    /// Deletes the stream. The length of a new one starts at 0.
    void deleteStream();

    /// Takes ownership of `stream` as the save-as stream, deleting any other.
    void setSaveAsStream(CKivContainerStream* stream);
    void dropSaveAsStream() { delete std::exchange(fSaveAsStream, nullptr); }

    /// The stream that is to take a new name: none if the database keeps the name that it has, the
    /// stream while it is closed, else a new save-as stream of `database`.
    CKivContainerStream* chooseStream(bool namesOwnFile, CKivDatabase* database);

    /// Makes and opens the save-as stream's file, with `database`'s output format, for an open with
    /// `permission`. A writer of an older layout fails with "OS Error!".
    void openSaveAsStream(int32_t permission, const CKivDatabase* database);

    /// The save-as stream's file becomes a copy of the file, and then the stream, which is deleted;
    /// the header has to follow. The location of the new file stands for `database`.
    void switchToSaveAsStream(CKivDatabase* database);

    // --- Formats

    std::shared_ptr<CKivFormat> makeFormat(CKivStream* stream, bool forOutput,
                                           uint32_t userFormat) const;

    /// The stream's input format, else one made for the header's user format.
    CKivFormat* getInputFormat() const;

    /// The output format of the output stream, or of the stream, else one made for
    /// `database`'s user format, which a stream then takes over.
    const std::shared_ptr<CKivFormat>& shareOutputFormat(const CKivDatabase* database) const;

    /// The output format if one has been made, else null; it makes none.
    const CKivFormat* findOutputFormat() const;

    /// Hands the input format that waits to the stream.
    void passOnInputFormat();

    /// Whether the engine reads a file of this version.
    static bool IsKnownVersion(uint32_t version);

    /// Fails with "OS Error!" for an output format of a version older than the current one.
    static void RequireCurrentLayout(const CKivFormat& output);

    // --- The length of the file

    uint32_t getLength() const { return fStream != nullptr ? fStream->getLength() : fLength; }
    uint32_t getCurrentLength() const {
        return fStream != nullptr ? fStream->getCurrentLength() : kKivHeaderMinLength;
    }
    /// During a commit the file itself takes the new length.
    void setLength(uint32_t length, bool committing) {
        if (fStream != nullptr) {
            fStream->setLength(length, committing);
        } else {
            fLength = length;
        }
        fHeaderDirty = true;
    }

    /// The file was just made and has no header yet.
    bool isCreated() const { return fCreated; }
    void setCreated(bool created) { fCreated = created; }

    // --- The header

    /// The anchors of the class catalogue and of the free-space tree.
    EKivHead& getClassRoot() const { return fClassRoot; }
    EKivHead& getFreeRoot() const { return fFreeRoot; }

    /// Install a root that `owner` holds, and change the header. An empty class root is dropped
    /// unless `keepEmpty` is set. An empty free-space root is dropped, and when its record ends the
    /// file, the file ends where the record began.
    void setClassRoot(CKivCollection* root, bool keepEmpty, CKivParent* owner);
    void setFreeRoot(CKivCollection* root, CKivParent* owner, bool committing);

    uint32_t getInputUserFormat() const { return fInputUserFormat; }
    void setInputUserFormat(uint32_t userFormat) { fInputUserFormat = userFormat; }
    uint32_t getOutputUserFormat() const { return fOutputUserFormat; }
    void setUserFormats(uint32_t input, uint32_t output) {
        fInputUserFormat = input;
        fOutputUserFormat = output;
    }
    uint32_t getFormatVersion() const { return fFormatVersion; }
    void setFormatVersion(uint32_t version) { fFormatVersion = version; }

    int32_t getClassCount() const { return fClassCount; }
    void setClassCount(int32_t count) { fClassCount = count; }

    KivObjectID getNextID() const { return fNextID; }
    void setNextID(KivObjectID id) { fNextID = id; }
    KivObjectID getCommittedNextID() const { return fCommittedNextID; }

    /// Makes the counter greater than `largest`, the largest ID that the file holds, or equal to
    /// it when no ID follows; and positive.
    void raiseNextIDAbove(KivObjectID largest);

    /// Reserves `count` object IDs and answers the first. Fails with "OS Error!" once the counter
    /// would leave the positive IDs.
    KivObjectID drawIDs(int32_t count) {
        // IDs are positive: a counter that has run out hands out no more.
        KivRequire(count >= 0 && fNextID > 0 && fNextID <= INT32_MAX - count);
        fHeaderDirty = true;
        const auto next = static_cast<uint32_t>(fNextID) + static_cast<uint32_t>(count);
        return std::exchange(fNextID, static_cast<KivObjectID>(next));
    }

    bool isHeaderDirty() const { return fHeaderDirty; }
    bool& getHeaderDirtyFlag() { return fHeaderDirty; }
    void setHeaderDirty(bool dirty) { fHeaderDirty = dirty; }

    /// The values of a new database, with `userFormat` for both user formats.
    void setNewHeader(uint32_t userFormat);

    /// The values of a new `database`, with the format manager's user format, and a length that
    /// leaves room for the header of both formats.
    void setNewHeader(CKivDatabase* database, bool committing);

    /// Reads the stored header of `database`, which takes the ID that an extended one holds.
    void readStoredHeader(CKivDatabase* database);

    /// Takes the length and the header of `database` from the file again, if it is open.
    void returnToFile(CKivDatabase* database);

    /// The three reads of a stored header, made in turn under one focus that reads the stream
    /// from its start. A value that no header holds fails with "OS Error!".
    ///
    /// The first reads the header's values, puts them into the stream's input format, which is
    /// made if there is none, and answers that format.
    CKivFormat& readHeader();

    /// The second, for an extended header only, reads the mark size and the format record, and
    /// answers the database ID.
    int32_t readFormatRecord(CKivFormat& format);

    /// The third checks that the trees begin behind the header and inside the file, and takes the
    /// file's length up to whole granules.
    void checkStoredLayout(const CKivFormat& format);

    /// Writes the header at `mark` of `stream` in `format`. Written to the stream, it is the
    /// file's.
    void writeHeader(CKivContainerStream* stream, KivMark mark, CKivFormat& format,
                     int32_t databaseID);

    /// Whether the header goes on to the mark size, the database ID and the format record.
    static bool IsExtended(uint32_t version) { return version >= kKivFormat500; }

    /// Gives the header and the length the values of a closed database, and lets go of the trees.
    void forgetHeader();

    /// Rewrites the loaded trees of `owner`, the class tree and with `freeTreeToo` the free-space
    /// tree, from one format to the other. The releases that wait run in between, through `commit`.
    void convertTrees(CKivFormat* from, CKivFormat* to, bool freeTreeToo, CKivParent* owner,
                      const EKivCommitTarget& target, const CKivCommitState& commit);

    /// The header was read or written: the file holds the counter.
    void noteHeaderInFile(bool isStored) {
        fCommittedNextID = fNextID;
        fHeaderDirty = !isStored;
    }

    // --- What opening and closing keep

    bool convertsOnOpen() const { return fConvertOnOpen; }
    bool& getConvertOnOpenFlag() { return fConvertOnOpen; }
    bool removesTemps() const { return fRemoveTemps; }
    bool& getRemoveTempsFlag() { return fRemoveTemps; }
    bool keepsTrees() const { return fKeepTrees; }
    void setKeepTrees(bool keep) { fKeepTrees = keep; }

    /// Back to the defaults.
    void resetSettings() {
        fConvertOnOpen = true;
        fRemoveTemps = true;
        fKeepTrees = false;
    }

private:
    // It ties a file to a database, so only this part and the database call it.
    friend class CKivDatabaseBase;

    /// Lets the location of `stream`'s file stand for `database`.
    static void BindLocation(const CKivContainerStream* stream, CKivDatabase* database);

    // The file
    CKivContainerStream* fStream = nullptr;
    CKivContainerStream* fSaveAsStream = nullptr;
    /// What stands in for the stream's own while there is none.
    mutable std::shared_ptr<CKivFormat> fPendingInputFormat;
    mutable std::shared_ptr<CKivFormat> fPendingOutputFormat;
    uint32_t fLength = kKivHeaderMinLength;
    bool fCreated = false;

    // The header
    mutable EKivHead fFreeRoot;
    mutable EKivHead fClassRoot;
    uint32_t fInputUserFormat = 0;
    uint32_t fOutputUserFormat = 0;
    uint32_t fFormatVersion = kKivCurrentFormat;
    int32_t fClassCount = 0;
    KivObjectID fNextID = 1;
    KivObjectID fCommittedNextID = 1;
    bool fHeaderDirty = false;

    // Settings
    bool fConvertOnOpen = true;
    bool fRemoveTemps = true;
    bool fKeepTrees = false;
};
