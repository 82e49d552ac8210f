// The state of one setup run: options, folders, what the package holds, what is installed,
// and the journal that undoes a failed installation.
#pragma once

#include <win/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SetupCommandLine.h"
#include "SetupJournal.h"

class CUiProgressWnd;

// Folder kinds of the file tables.
enum FolderKind {
    kSourceDir = 0,
    kProgramDir = 1,
    kWindowsDir = 2,
    kSystemDir = 3,
    kSystemDir9x = 4,
    kSystemDirNT = 5,
    kDriverDir9x = 6,
    kDriverDirNT = 7,
    kDriverDir9xVersion = 8,
    kDriverDirV2 = 9,
    kDriverDirV3 = 10,
    kInfDir = 11,
    kExtractorDir = 15,
    kFolderKinds = 16,
};

// The generations the setup knows (0 version 1, 1 version 2), with what it found of each;
// how a generation is found is left to the kind of installation asked.
class CInstalledVersions {
public:
    virtual ~CInstalledVersions() = default;
    // The version text, number (major in the high byte) and build of one generation; 0 when
    // it is not installed, else the length of the text.
    virtual int QueryGeneration(int generation, std::string& text, WORD& number, DWORD& build) const = 0;
    // Asks for both generations and chooses both for removal; the number found.
    int Detect();
    // The choice of the versions to remove; true when the user pressed OK, the chosen
    // flags then say what to remove.
    BOOL ShowDialog(HWND owner);
    bool Has(int generation) const { return !text[generation].empty(); }

    std::string text[2];  // "version 2.0", empty when not found
    WORD number[2] = {};
    DWORD build[2] = {};
    bool chosen[2] = {true, true};
    int found = 0;
};

struct Setup;

// The generations as the driver files installed on this machine show them, and whether
// the run must end with a restart.
class CInstalledDrivers : public CInstalledVersions {
public:
    explicit CInstalledDrivers(const Setup& setup) : setup_(setup) {}
    int QueryGeneration(int generation, std::string& text, WORD& number, DWORD& build) const override;

    bool restartNeeded = false;

private:
    const Setup& setup_;
};

struct Setup {
    CSetupCommandLine options;
    int level9x = 0, levelNT = 0;
    std::string folders[kFolderKinds];
    std::string programName;  // the setup's own file title
    bool has9x = false, hasNT = false;
    CInstalledDrivers installed{*this};
    std::string extraFile;            // "Setup" "Install" of the settings file, a bare name
    std::string dispatcherCommand;    // run at the end when not empty
    std::string importedUserIni;      // an old user "orv2.ini" chosen for import
    std::string replaceFolder;        // files waiting for the restart
    bool serverFolderTables = false;  // the source folder is a server's, holding the installed names
    SetupJournal journal;
    CUiProgressWnd* progress = nullptr;  // null when the run shows none or it was detached
    bool progressRangeSet = false;       // the whole run's steps are set: the parts keep them

    const std::string& Folder(int kind) const { return folders[kind]; }
    std::string PathIn(int kind, const std::string& name) const;
    bool IsNT() const { return level9x == 0; }
};

// The name a file of the tables has on disk: libraries end in ".so", programs have no
// extension, every other name stays.
std::string DiskName(const std::string& windowsName);
bool FileThere(const std::string& windowsPath);
std::string JoinWin(const std::string& folder, const std::string& name);
std::string FileTitle(const std::string& path);
bool EqualNoCase(const std::string& a, const std::string& b);

// Messages: shown as the system shows boxes, and always written to the standard error
// stream, so that an unattended run still says why it failed.
int SetupMessage(UINT id, UINT style, std::initializer_list<std::string> args);
// Only the standard error stream: for a message the quiet level keeps off the screen.
void SetupLog(UINT id, std::initializer_list<std::string> args);
void SetupError(UINT id, std::initializer_list<std::string> args);
std::string SystemErrorText(DWORD code);

// The setup's progress window, hidden until its first text or step, with the product title.
std::unique_ptr<CUiProgressWnd> MakeProgressWindow();
// The progress window: a text of the resource library with the product title, the range of
// a part (unless the whole run's is set) and its steps. Nothing when the run shows none.
void ProgressText(const Setup& setup, UINT id);
void ProgressRange(const Setup& setup, int steps);
void ProgressStep(const Setup& setup);

// The names of the subkeys of a key; none when it cannot be read.
std::vector<std::string> SubKeys(HKEY root, const std::string& path);
// Every user's hive (HKEY_USERS\<SID>), opened for writing, with its name; the hives of
// users who are not logged on are loaded for the call. The default user's hive and the
// classes hives are not users.
void ForEachUserHive(const std::function<void(HKEY hive, const std::string& name)>& action);

// The product's fixed names.
#define PRODUCT_KEY "Software\\Vantrel Software\\Orbisk2"
#define PRODUCT_KEY_V1 "Software\\Vantrel Software\\Orbisk"
#define MAKER_KEY "Software\\Vantrel Software"
#define UNINSTALL_KEY_PATH "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
#define RUNONCE_KEY_PATH "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"
#define NT_ENVIRONMENT "Windows NT x86"
#define ENVIRONMENT_9X "Windows 4.0"
