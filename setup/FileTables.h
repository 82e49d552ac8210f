// The files the setup installs, one table per Windows family, and the copying of a table's
// files into the driver, system and program folders.
#pragma once

#include <string>
#include <vector>

#include "Setup.h"

enum FileFlags { kRequired = 1, kTableEnd = 2, kSkipWhenInVersionDir = 4, kCreateWhenMissing = 8 };

struct FileEntry {
    std::string source;     // empty: skipped everywhere
    std::string installed;  // empty: the source name
    int sourceKind;
    int destKind;
    int flags;
    const std::string& InstalledName() const { return installed.empty() ? source : installed; }
};

using FileTable = std::vector<FileEntry>;

// The platform's libraries the programs and libraries of the package run on (with Simple
// MAPI), by their names in the tables: installed with the driver's files and into the
// system folder, and removed with them.
const std::vector<std::string>& PlatformLibraries();
// The tables, with the extra file of the settings file in their spare entry; the settings
// file itself comes from the self-extractor's folder when that holds one.
FileTable Table9x(const Setup& setup);
FileTable TableNT(const Setup& setup);

enum CopyPass { kProgramPass, kDriverPass };

// The version-folder kind of a destination, for driver version v.
int VersionDestKind(int destKind, int version);
int PlainDestKind(int destKind);
bool InDriverPass(int destKind, int version);
// "Setup" "Install" of the settings file: a bare file name of the source folder goes into
// the spare entry of each table of the package. The number of tables changed.
int AddExtraSetupFile(Setup& setup);
// The source of an entry when it exists (its source name, else its installed name).
bool EntrySource(const Setup& setup, const FileEntry& entry, std::string& path);
BOOL CopyTableFiles(Setup& setup, const FileTable& table, CopyPass pass, int version, int postpone);
// The installed names for the driver's dependent files, each once; empty list and false
// when a file is missing (with create set, files flagged to be created are made first).
bool DependentFiles(Setup& setup, const FileTable& table, int version, bool create, std::vector<std::string>& list);
BOOL CanReplaceFiles(Setup& setup, const FileTable& table);
// The folder of the run's files that wait for the restart, made once inside the printer-
// driver folder; empty when it cannot be made.
const std::string& GetReplaceFolder(Setup& setup);
// Whether an installed file of the package still waits for the restart to be replaced or
// deleted (a pending file operation names it): the restart is needed then.
BOOL FilesAwaitRestart(Setup& setup);
