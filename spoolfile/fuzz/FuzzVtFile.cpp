// Fuzz target: any bytes as a spool file, opened (also read-write) and played in every
// mode, with text-run merging and run-length expansion switched on. Nothing may crash,
// hang or leak.
#include "FuzzMachine.h"
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Codec.h"
#include "ErrorReport.h"
#include "VtFile.h"

namespace {

class Player : public CVtFile {
public:
    BOOL OnDib(const VtDibHead* head, const BYTE* payload, DWORD length) override {
        VtDibHead h = *head;
        ExpandRleBitmap(&h);
        return CVtFile::OnDib(head, payload, length);
    }
    BOOL OnPathEx(BYTE op, const VtPathEx* path) override {
        RECT r;
        IsRectPathEx(*path, &r);
        if (!path->points.empty() && !ExpandPoints(path->points.data(), static_cast<DWORD>(path->points.size())))
            return FALSE;
        return CVtFile::OnPathEx(op, path);
    }
};

const std::string& ScratchFile() {
    static const std::string path = [] {
        const std::string& root = orv::fuzz::ScratchMachineRoot();
        SetSilentMode(TRUE);
        RegisterStandardCodecs();
        return root + "/input.vane";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& native = ScratchFile();
    FILE* f = std::fopen(native.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    static const std::string path = orv::ToWindowsPath(native);

    // The last variant opens read-write, so that a trailer rewrite runs on damaged files too.
    for (int variant = 0; variant < 3; ++variant) {
        Player player;
        if (!player.Open(path.c_str(), variant == 2, FALSE)) continue;
        player.mergeTextRuns = variant == 1;
        player.respaceText = variant == 0;
        player.Play(VT_PLAY_PROLOGUE);
        player.Play(VT_PLAY_OBJECTS);
        DWORD pages = player.GetNumPages(TRUE);
        for (DWORD page = 0; page < pages && page < 64; ++page) player.Play(VT_PLAY_PAGE, page);
        player.Play(VT_PLAY_DOCUMENT);
        player.Play(VT_PLAY_TRAILER);
        RECT dest{0, 0, 300, 400}, a, b;
        for (int mode = 1; mode <= 4 && pages; ++mode) player.ScalePage(0, &dest, mode, &a, &b);
        if (variant == 2) {
            // Edits rewrite the trailer of the damaged file.
            player.DeletePage(0);
            player.InsertPage(static_cast<int>(pages));
            player.UndeletePage(0);
            player.SetJobName("renamed");
            player.Close();
            Player again;
            if (again.Open(path.c_str(), FALSE, FALSE)) again.Play(VT_PLAY_DOCUMENT);
        }
    }
    return 0;
}
