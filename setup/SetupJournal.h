// One installation as one transaction: before the setup changes anything it records the
// registry trees and the folders it may touch; a failure puts every one of them back as it
// was, so that neither a half-installed version nor a half-removed older one stays behind.
#pragma once

#include <win/types.h>

#include <memory>
#include <string>
#include <vector>

class SetupJournal {
public:
    SetupJournal();
    ~SetupJournal();
    SetupJournal(const SetupJournal&) = delete;
    SetupJournal& operator=(const SetupJournal&) = delete;

    // A registry tree as it is now (or that it does not exist).
    void KeepKey(HKEY root, const std::string& path);
    // Every file below a folder (Windows path), or, with names, only those files of it.
    bool KeepFolder(const std::string& folder);
    bool KeepFiles(const std::string& folder, const std::vector<std::string>& diskNames);
    // Puts back everything recorded; false when a part could not be restored.
    bool Rollback();
    // Forgets the records and their copies.
    void Commit();
    bool Active() const { return !keys_.empty() || !folders_.empty(); }

    struct KeyTree;

private:
    struct KeptKey {
        HKEY root;
        std::string path;
        std::unique_ptr<KeyTree> tree;  // null: the key did not exist
    };
    struct KeptFolder {
        std::string native;                // the folder
        std::vector<std::string> names;    // empty: the whole tree
        std::vector<std::string> present;  // relative paths kept in the backup
    };
    std::string BackupRoot();

    std::vector<KeptKey> keys_;
    std::vector<KeptFolder> folders_;
    std::string backup_;
};
