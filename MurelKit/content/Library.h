#pragma once

#include "content/LibraryFolder.h"
#include "content/MurelItem.h"
#include "support/Logger.h"
#include "support/Observable.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace murel {

// The user's imported items: one JSON file per item in a folder that every process shares.
// A main-thread model: it reads the folder once when made, keeps the items newest first,
// writes through on every change and tells its observers. It does not watch the folder.
class Library {
public:
    using FolderState = LibraryFolder::State;

    // A new library on the shared folders' "Library/Items"; creates nothing on disk.
    static std::unique_ptr<Library> shared();

    explicit Library(std::filesystem::path directory);
    explicit Library(std::unique_ptr<LibraryFolder> folder);
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The item file name of an id: the SHA-256 of its UTF-8 bytes in hex, then ".json".
    static std::string fileName(std::string_view id);

    const std::filesystem::path& directory() const { return folder_->directory(); }

    // How listing the folder went when the library was made. A folder that could not be read
    // is no proof that an item is gone.
    FolderState folderState() const { return folderState_; }
    // The folder was listed, or does not exist yet.
    bool folderReadable() const { return folderState_ != FolderState::unreadable; }

    const std::vector<MurelItem>& items() const { return items_.get(); }
    Subscription observeItems(std::function<void(const std::vector<MurelItem>&)> observer) { return items_.observe(std::move(observer)); }
    ChangeSignal& itemsSignal() { return items_.signal(); }

    // The first item with exactly this id, or null. The pointer lasts until the next change.
    const MurelItem* item(std::string_view id) const;

    // Stores the item and returns it as stored: an equal item already held is returned as it
    // is; an item whose id is taken (in memory or in the folder) gets a fresh id. Throws
    // std::filesystem::filesystem_error, std::system_error or std::invalid_argument (no JSON).
    MurelItem add(MurelItem item);

    // Stores a picture in a held item, keeping its file's modification time. An unknown id
    // does nothing. Throws MurelItemError for a picture the codec would reject, before
    // anything is written, and the file errors of add.
    void setThumbnail(std::string thumbnail, std::string_view itemID);

    // Deletes the files the id's items came from and its digest-named file, then drops every
    // item with that id. Observers are told even when nothing had the id. Throws
    // std::filesystem::filesystem_error.
    void remove(std::string_view id);

private:
    void load();
    std::string freshID() const;
    bool fileExists(std::string_view id) const;
    void publish(std::vector<MurelItem> items, std::vector<std::filesystem::path> files);

    std::unique_ptr<LibraryFolder> folder_;
    Logger log_;
    FolderState folderState_ = FolderState::missing;
    Observable<std::vector<MurelItem>> items_;
    // The file each item of items_ was read from or written to, index for index.
    std::vector<std::filesystem::path> files_;
};

}  // namespace murel
