// Removal of the shortcuts that installed versions of the product left in the Start menu:
// a cleaner walks a folder tree and deletes each shortcut its version recognises, and
// then the folders that it left empty.
#pragma once

#include <win/registry.h>

#include <shlobj.h>

class CShortcutCleaner {
public:
    explicit CShortcutCleaner(int version = 0);
    virtual ~CShortcutCleaner();
    CShortcutCleaner(const CShortcutCleaner&) = delete;
    CShortcutCleaner& operator=(const CShortcutCleaner&) = delete;

    BOOL IsValid() const;
    void CleanCommonPrograms();
    // The root's Programs folder, then (for a version above 0) its Run entries of that
    // version's dispatcher.
    void CleanUserPrograms(HKEY root);
    // Deletes every product shortcut below the folder and the folders left empty, never a
    // shell folder of the machine or of the root being cleaned.
    void RemoveShortcuts(LPCTSTR folder);
    // Target and working folder (MAX_PATH characters each); 0 when the link cannot be read.
    BOOL ResolveLink(LPCTSTR link, LPTSTR target, LPTSTR workingDir);
    virtual BOOL IsProductShortcut(LPCTSTR link);

protected:
    // The test of both versions over their own list of product files.
    BOOL IsShortcutTo(LPCTSTR link, const LPCTSTR* files);
    BOOL IsShellFolder(LPCTSTR folder) const;

    TCHAR systemDir_[MAX_PATH] = {};
    TCHAR driverDir2_[MAX_PATH] = {};  // the NT family's driver folders of versions 2 and 3
    TCHAR driverDir3_[MAX_PATH] = {};
    IShellLink* link_ = nullptr;
    IPersistFile* file_ = nullptr;
    int version_;
    HKEY root_ = HKEY_CURRENT_USER;
};

class CShortcutCleanerV1 : public CShortcutCleaner {
public:
    CShortcutCleanerV1() : CShortcutCleaner(1) {}
    BOOL IsProductShortcut(LPCTSTR link) override;
};

class CShortcutCleanerV2 : public CShortcutCleaner {
public:
    CShortcutCleanerV2() : CShortcutCleaner(2) {}
    BOOL IsProductShortcut(LPCTSTR link) override;
};
