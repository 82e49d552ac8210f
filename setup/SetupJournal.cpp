/*
 * Records registry trees in memory and copies files to a temporary folder, so that a run's changes
 * can be undone. The Keep calls must come before the changes, since they capture the state at that
 * moment. Rollback reads the same records back: it removes what was not there before, then
 * rewrites what was. Commit drops the records and deletes the copies, and both Rollback and the
 * destructor end in it. The position of a record in folders_ is also the name of its subfolder in
 * the backup, so records are only appended or cleared together.
 */
#include "SetupJournal.h"

#include <win/error.h>
#include <win/file.h>
#include <win/places.h>
#include <win/registry.h>

#include "SystemUtil.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

// One registry key with its values as raw bytes and its subkeys nested below. The key's own name
// is not stored, so WriteTree takes it from its caller.
struct SetupJournal::KeyTree {
    struct Value {
        std::string name;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::vector<Value> values;
    std::vector<std::pair<std::string, std::unique_ptr<KeyTree>>> subKeys;
};

namespace {

void ReadInto(HKEY key, SetupJournal::KeyTree& tree) {
    for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD nameSize = sizeof name, type = 0, size = 0;
        // The first call passes no data buffer and only learns the size; the second fetches the
        // bytes.
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        std::vector<BYTE> data(size);
        // The first call replaced the buffer's capacity with the length of the name, so it is set
        // again.
        nameSize = sizeof name;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
        data.resize(size);
        tree.values.push_back({name, type, std::move(data)});
    }
    for (DWORD i = 0;; ++i) {
        char name[512];
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
        auto child = std::make_unique<SetupJournal::KeyTree>();
        ReadInto(sub, *child);
        RegCloseKey(sub);
        tree.subKeys.emplace_back(name, std::move(child));
    }
}

// Creates the key when it is missing, then recurses. A failed value or subkey makes the result
// false, but the rest is still written.
bool WriteTree(HKEY parent, const std::string& name, const SetupJournal::KeyTree& tree) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(parent, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (const auto& v : tree.values)
        ok &= RegSetValueExA(key, v.name.c_str(), 0, v.type, v.data.data(), DWORD(v.data.size())) == ERROR_SUCCESS;
    for (const auto& [subName, sub] : tree.subKeys) ok &= WriteTree(key, subName, *sub);
    RegCloseKey(key);
    return ok;
}

std::unique_ptr<SetupJournal::KeyTree> ReadTree(HKEY key) {
    auto tree = std::make_unique<SetupJournal::KeyTree>();
    ReadInto(key, *tree);
    return tree;
}

std::string Native(const std::string& windowsPath) {
    std::string native;
    return orv::ToNativePath(windowsPath, native) ? native : std::string();
}

}  // namespace

// Defined here, where KeyTree is complete, because the header only declares it and the records own
// it through unique_ptr.
SetupJournal::SetupJournal() = default;

// A journal that goes away without Rollback leaves the run's changes in place.
SetupJournal::~SetupJournal() { Commit(); }

std::string SetupJournal::BackupRoot() {
    if (backup_.empty()) {
        std::string temp = Native("C:\\Windows\\Temp");
        orv::MakeMissingFolders(temp);
        // mkdtemp fills in the X characters in place. If it fails, backup_ stays empty, KeepFiles
        // returns false, and the next call tries again.
        std::string pattern = temp + "/~ORVundo.XXXXXX";
        if (mkdtemp(pattern.data())) backup_ = pattern;
    }
    return backup_;
}

// The first record of a key wins: a repeat, compared without regard to case, must not replace the
// earlier state with a later one.
void SetupJournal::KeepKey(HKEY root, const std::string& path) {
    for (const KeptKey& k : keys_)
        if (k.root == root && strcasecmp(k.path.c_str(), path.c_str()) == 0) return;
    KeptKey kept{root, path, nullptr};
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        kept.tree = ReadTree(key);
        RegCloseKey(key);
    }
    keys_.push_back(std::move(kept));
}

// An empty list of names stands for the whole tree, in KeepFiles and again in Rollback.
bool SetupJournal::KeepFolder(const std::string& folder) { return KeepFiles(folder, {}); }

bool SetupJournal::KeepFiles(const std::string& folder, const std::vector<std::string>& names) {
    std::string native = Native(folder), backup = BackupRoot();
    if (native.empty() || backup.empty()) return false;
    KeptFolder kept{native, names, {}};
    // With one record already held, the copies go to subfolder 1, the index this record gets
    // below. The early return above adds no record, so the numbers stay in step.
    std::string store = backup + "/" + std::to_string(folders_.size());
    std::error_code error;
    orv::MakeMissingFolders(store);
    auto keep = [&](const std::string& relative) {
        fs::path target = fs::path(store) / relative;
        orv::MakeMissingFolders(target.parent_path().string());
        fs::copy_file(fs::path(native) / relative, target, fs::copy_options::overwrite_existing, error);
        if (error) return false;
        // Listed only once its copy exists, because Rollback copies back exactly these.
        kept.present.push_back(relative);
        return true;
    };
    bool ok = true;
    if (names.empty()) {
        if (fs::is_directory(native, error))
            for (auto it = fs::recursive_directory_iterator(native, error); !error && it != fs::end(it);
                 it.increment(error))
                if (it->is_regular_file(error)) ok &= keep(fs::relative(it->path(), native, error).string());
    } else {
        for (const std::string& name : names)
            if (fs::is_regular_file(fs::path(native) / name, error)) ok &= keep(name);
    }
    folders_.push_back(std::move(kept));
    return ok;
}

bool SetupJournal::Rollback() {
    bool ok = true;
    std::error_code error;
    // Folders first, newest record first, so the oldest state of a folder wins.
    for (size_t i = folders_.size(); i-- > 0;) {
        const KeptFolder& f = folders_[i];
        std::string store = backup_ + "/" + std::to_string(i);
        if (f.names.empty()) {
            // Whatever the run added to the tree goes; what was there comes back.
            if (fs::is_directory(f.native, error)) {
                // Collected first and removed afterwards, so that the tree does not change under
                // the iterator.
                std::vector<fs::path> added;
                for (auto it = fs::recursive_directory_iterator(f.native, error); !error && it != fs::end(it);
                     it.increment(error))
                    if (!it->is_directory(error)) added.push_back(it->path());
                for (const fs::path& p : added) {
                    std::string relative = fs::relative(p, f.native, error).string();
                    if (std::find(f.present.begin(), f.present.end(), relative) == f.present.end())
                        fs::remove(p, error);
                }
            }
        } else {
            // With names {a, b} and present {a}, b is removed here and a is copied back below.
            for (const std::string& name : f.names)
                if (std::find(f.present.begin(), f.present.end(), name) == f.present.end())
                    fs::remove(fs::path(f.native) / name, error);
        }
        for (const std::string& relative : f.present) {
            fs::path target = fs::path(f.native) / relative;
            orv::MakeMissingFolders(target.parent_path().string());
            // A read-only target would refuse the overwrite. An error here, as when the target is
            // gone, does not count: copy_file sets the code anew.
            fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, error);
            fs::copy_file(fs::path(store) / relative, target, fs::copy_options::overwrite_existing, error);
            if (error) ok = false;
        }
    }
    for (const KeptKey& k : keys_) {
        // WriteTree only adds and overwrites, so the key is deleted first to lose values the run
        // added. Without a tree it stays deleted.
        DeleteRegKeyTree(k.root, k.path.c_str());
        if (k.tree) ok &= WriteTree(k.root, k.path, *k.tree);
    }
    Commit();
    return ok;
}

void SetupJournal::Commit() {
    keys_.clear();
    folders_.clear();
    if (!backup_.empty()) {
        std::error_code error;
        fs::remove_all(backup_, error);
        // Lets a later Keep call start with a fresh backup folder.
        backup_.clear();
    }
}
