// The request hub between the board's decoded requests and the media drivers.
#pragma once

#include "doscontext.h"
#include "drivememory.h"
#include "drivestatus.h"
#include "hubpeers.h"
#include "listingqueue.h"
#include "medianame.h"
#include "swaplist.h"
#include "drivers/cbmstatus.h"
#include "logging/logger.h"
#include "protocol/wire.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class FileDriverBase;
class MediaSet;
class NativeFS;
class ServedFolder;

class Channels : public DosContext
{
public:
    // What the last open prepared; the values travel in open responses on channel 0.
    enum ChannelState {
        NothingOpen = Wire::openedNothing,
        MediaInfoListing = Wire::openedMediaInfo,
        FileReading = Wire::openedFile,
        DirectoryListing = Wire::openedListing,
        OpenFailed = Wire::openedFailed,
        // The states below are never sent.
        FileWriting = 5,
        FileReplacing = 6,
        CommandChannel = 7,
    };

    // The way out to the board and the viewers (hubpeers.h), by the names callers know them under.
    using IBoardOutput = ::IBoardOutput;
    using IFileOpsNotify = ::IFileOpsNotify;

    Channels();
    virtual ~Channels();

    // Neither is owned; null detaches.
    void setOutput(IBoardOutput* output);
    IBoardOutput* output() const { return m_output; }
    void setMountNotifyListener(IFileOpsNotify* listener);
    IFileOpsNotify* listener() const { return m_listener; }

    // Back to the state after start-up: no image, the host folder, the drive memory cleared, status 73.
    CBM::IOErrorMessage reset(bool notifyUnmount);
    // DosContext: I keeps everything and answers 00.
    CBM::IOErrorMessage initialize() override;
    // DosContext: UJ and UI close the open file and clear the drive memory; medium and folder stay.
    CBM::IOErrorMessage resetDrive() override;

    // Ends a save the board has not closed without putting it in place: the host keeps the old
    // file, or none, exactly as before, and no temporary file stays behind. Only the board's close
    // (processCloseCommand) completes a save; every new open, reset() and the destructor drop an
    // unfinished one through this. The main window calls it when the board disconnects (port
    // unplugged or closed) and when the program closes, while its log is still listening:
    // unlike reset(false) it keeps the mounted medium, sends nothing, leaves the pending status
    // and does not report a device reset. Answers whether a save was dropped.
    bool abortSave();
    // The board went away (its port was lost): a save it had open is dropped as abortSave() drops it,
    // and the status channel then tells the board, once it is back, that the save was not completed
    // (74,DRIVE NOT READY, read once). Answers whether a save was dropped.
    bool boardGone();

    void setImageFilters(const QString& filters, bool showDirectories);
    // The setting "Allow writing into disk images" (D64, D71, D81); write protection still wins.
    void setImagesWritable(bool writable);

    // Requests from the decoder.
    void processOpenCommand(unsigned char channel, const QByteArray& nameOrCommand, bool localOnly);
    void processReadFileRequest(unsigned short chunkSize);
    void processWriteFileRequest(const QByteArray& data);
    void processGetOpenFileSize();
    void processCloseCommand();
    void processLineRequest();
    void processErrorStringRequest(CBM::IOErrorMessage code);
    void sendOpenResponse(char code) const;

    // Load names: navigation, mounting and opening.
    CBM::IOErrorMessage openFile(const QString& name) override;
    FileDriverBase* driverForFile(const QString& fileName) const override;
    void moveToParentOrNativeFS(bool toRoot);
    // Makes dir, the configured image folder, the root of what the board can reach and its current folder.
    bool changeNativeFSDirectory(const QString& dir);

    // Makes path, a folder inside the root, the board's current folder, as if the board had gone there;
    // false leaves it where it was.
    bool changeCurrentFolder(const QString& path);

    // Lets the board navigate and read outside the root; it still writes only inside it. Closing the
    // file system again brings a board that is outside back to the root.
    void setBrowseWholeFileSystem(bool open);
    const ServedFolder& servedFolder() const;

    // True when the board may not change the medium it is on: the user's write-protect switch is on
    // (or nobody is listening to lift it), or the folder or image lies outside the root.
    bool isWriteProtected() const override;

    void buildDirectoryOrMediaList();
    QString errorStringFromCode(CBM::IOErrorMessage code) const;
    // DosContext: the one way the status changes. Track and sector are what the error string shows
    // after the text (a scratch puts its count in the track field); both 0 for most statuses.
    void setStatus(CBM::IOErrorMessage code, int track = 0, int sector = 0) override;

    // The drive's memory: RAM at $0000, registers at $1800 and $1C00, ROM at $C000.
    void readDriveMemory(unsigned short address, unsigned short length, QByteArray& bytes) const
    {
        m_memory.read(address, length, bytes);
    }
    // DosContext, for M-R.
    QByteArray readDriveMemory(unsigned short address, unsigned short count) const override
    {
        QByteArray bytes;
        m_memory.read(address, count, bytes);
        return bytes;
    }
    void writeDriveMemory(unsigned short address, const QByteArray& bytes) override { m_memory.write(address, bytes); }

    FileDriverBase* currentDriver() const override { return m_currentFS; }
    NativeFS& nativeFS();
    CBM::IOErrorMessage pendingStatus() const { return m_status.code; }
    // The status the board reads next as the error channel gives it: "62,FILE NOT FOUND,00,00".
    QString pendingStatusText() const;
    ChannelState openState() const { return m_openState; }
    bool saveOpen() const override { return m_openState == FileWriting || m_openState == FileReplacing; }

    // The board output's device number, 8 without one; a change reaches the output, if there is one.
    unsigned short deviceNumber() const override;
    void setDeviceNumber(unsigned short number) override;

    // The list of disks whose disk is in the drive (mounted from a .lst file, named by the folder's
    // AUTOSWAP.LST, or the disk-numbered names beside the image), or null: none is, or the board has left
    // the image since (channels_swap.cpp).
    const SwapList* swapListInDrive() const;
    // DosContext: puts in the disk step places away in that list (1 the next, -1 the one before), wrapping
    // round, as a user swaps the disk of a drive. A load that is open ends as a close would end it; during a
    // save the disk stays in (60). 74 without a list in, or when no disk of the list can be mounted: the
    // host folder is served then.
    CBM::IOErrorMessage swapDisk(int step) override;

    // Adds a further medium after the built-in five (searched last by driverForFile); not owned.
    void appendDriver(FileDriverBase* driver);

    Channels(const Channels&) = delete;
    Channels& operator=(const Channels&) = delete;

private:
    // A request's log messages wait from its start until its answer is out (answer()), or until it has been
    // handled: the board has its answer before the log's work on them is done, and can ask again sooner.
    class MessagesAfterAnswer;
    // Writes a response to the board; the messages held for it follow it.
    void answer(const QByteArray& response) const;
    // Whether a step out of the mounted image ("_NAME", or "//NAME" with toRoot) finds name where it
    // leads; false, with the image left mounted, when nothing there has that name. True on the host folder.
    bool leavesImageFor(bool toRoot, const QString& name) const;
    // The host folder's entry a load, mount or folder name from the board means (see HostNames).
    QString hostNameOf(const QString& name) const;
    // What follows the status text in the error string for code: the track and sector fields of the
    // status that carried it.
    QString statusEnding(CBM::IOErrorMessage code) const;
    // A load the board left without a close (it went on to another load or save): closed as a close
    // would, so its driver lets go of the file.
    void endUnclosedLoad();
    // Whether the data channel's state before a command-channel open still holds after it.
    bool keptAcrossCommandChannel(ChannelState before) const;
    // Drops the open save in the current driver; false when that driver asks to be left.
    bool dropSave();
    // The current medium as the log names it: "the host folder", "the D64 image".
    QString mediumName() const;
    // Leaves the status a medium reports for a file read to its end (a broken chain) for the board.
    void noteFileStatus();
    // Opens the file a save or a data channel's write names on the current medium: a new one, or for
    // append the old one's bytes first.
    CBM::IOErrorMessage openForWriting(const MediaName& wanted);
    // True when the name asks for a type the file just opened does not have.
    bool typeMismatch(const MediaName& wanted) const;
    // Enters a folder by its logical path; false leaves the current folder as it was.
    bool enterHostFolder(const QString& logicalPath);
    // Remembers a load that opened on medium, for LOAD"*".
    void noteLoaded(const FileDriverBase* medium, const QString& name);
    // Mounts the image at path (name as the board or the user named it) with driver; the viewers hear of it.
    CBM::IOErrorMessage mountImageAt(const QString& path, const QString& name, FileDriverBase* driver);

    // Reads the list file at path and puts its first disk in that mounts (channels_swap.cpp).
    CBM::IOErrorMessage mountSwapList(const QString& path);
    // Mounts the disk at index of the swap list, or the next one that mounts going in direction.
    CBM::IOErrorMessage putDiskIn(int index, int direction);
    // An image was mounted from path: the list it belongs to becomes the swap list.
    void noteDiskIn(const QString& path);
    // Whether a disk of a swap list may be put in: the board reaches only what it could load by name.
    bool swapMayReach(const QString& path) const;

    // The drivers live behind the media set, so that this header names none of them.
    const std::unique_ptr<MediaSet> m_media;
    NativeFS& m_native;
    ServedFolder& m_folder;
    // Set while a name the user chose on the host is opened: a file anywhere, not only in the root.
    bool m_hostChoice = false;
    bool m_imageInsideRoot = false;
    FileDriverBase* m_currentFS;
    // The status the board reads next, and the one its last status read handed out (its error
    // string may be asked for after that read).
    DriveStatus m_status;
    DriveStatus m_statusRead;
    ChannelState m_openState;
    unsigned short m_readChunkSize;
    QByteArray m_readResponse;
    ListingQueue m_listing;
    // The file last loaded since the drive was reset, and where: LOAD"*" loads it again on that medium,
    // as a 1541 does; a new medium (another folder, an image mounted or left) forgets it.
    struct LastLoad {
        const FileDriverBase* medium = nullptr;
        QString folder;
        QString name;
    } m_lastLoad;
    IBoardOutput* m_output;
    IFileOpsNotify* m_listener;
    mutable Logging::MessageHold m_heldForAnswer;
    DriveMemory m_memory;
    // The disks of the game in the drive; which one is in, and whether the user chose the list on the host.
    SwapList m_swap;
    QString m_mountedPath;
    bool m_swapFromHost = false;
};
