// The setup program run as a user runs it on a display: orvinst2 from a package folder as
// the build leaves it, its windows found, photographed and answered through the X server.
// Message boxes are answered by the test harness (ORV2_ANSWER_BOXES) with their default
// button, which the setup's log then names.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <win/file.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProductPackage.h"
#include "TestMachine.h"
#include "Waiting.h"
// After gtest and the platform: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using orv::test::WaitUntil;


// One run of the setup as its own process, its output kept in a file.
class SetupProcess {
public:
    SetupProcess(const std::string& program, const std::vector<std::string>& arguments, const std::string& log)
        : log_(log) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~SetupProcess() {
        if (pid_ > 0 && !Ended()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return pid_ > 0; }
    bool Ended() {
        if (code_ >= 0) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return true;
    }
    int Code() const { return code_; }
    std::string Output() const { return orv::test::TestMachine::ReadFile(log_); }

private:
    pid_t pid_ = -1;
    int code_ = -1;
    std::string log_;
};

class SetupRunX11 : public orv::test::MachineTest {
protected:
    void SetUp() override {
        x_ = XOpenDisplay(nullptr);
        ASSERT_NE(x_, nullptr) << "these tests run on an X server (scripts/with-xvfb.sh)";
        ASSERT_NE(getenv("ORV2_ANSWER_BOXES"), nullptr) << "the x11 tests run with ORV2_ANSWER_BOXES=1";
        setenv("ORV2_ROOT", machine.Root().c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (machine.Root() + "/documents").c_str(), 1);
        package_ = machine.Root() + "/package";
        orv::test::MakeProductPackage(ORV_BIN_DIR, package_);
    }
    void TearDown() override {
        if (x_) XCloseDisplay(x_);
    }

    // The top-level X window whose title holds `part`, 0 while there is none on the screen.
    unsigned long Window(const std::string& part) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        unsigned long found = 0;
        if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes a{};
            if (XGetWindowAttributes(x_, children[i], &a) && a.map_state == IsViewable &&
                XFetchName(x_, children[i], &name) && name && std::string(name).find(part) != std::string::npos)
                found = children[i];
            if (name) XFree(name);
        }
        if (children) XFree(children);
        return found;
    }
    void Shot(unsigned long window, const std::string& picture) {
        std::string command = std::string(ORV_WINDOW_SHOT) + " " + std::to_string(window) + " " +
                              ORV_SCREENSHOT_DIR + "/" + picture;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    void AltKey(unsigned long window, KeySym key) {
        XSetInputFocus(x_, window, RevertToParent, CurrentTime);
        KeyCode alt = XKeysymToKeycode(x_, XK_Alt_L), code = XKeysymToKeycode(x_, key);
        XTestFakeKeyEvent(x_, alt, True, CurrentTime);
        XTestFakeKeyEvent(x_, code, True, CurrentTime);
        XTestFakeKeyEvent(x_, code, False, CurrentTime);
        XTestFakeKeyEvent(x_, alt, False, CurrentTime);
        XSync(x_, False);
    }
    void Key(unsigned long window, KeySym key) {
        XSetInputFocus(x_, window, RevertToParent, CurrentTime);
        KeyCode code = XKeysymToKeycode(x_, key);
        XTestFakeKeyEvent(x_, code, True, CurrentTime);
        XTestFakeKeyEvent(x_, code, False, CurrentTime);
        XSync(x_, False);
    }
    std::string Drivers(const std::string& relative) const {
        return machine.DriveC("Windows/System32/spool/drivers/W32X86/" + relative);
    }

    ::Display* x_ = nullptr;
    std::string package_;
};

constexpr char kLicence[] = "Licence agreement";

// The first installation shows the shipped agreement and waits for it; a second setup
// meanwhile says one is running and changes nothing; a repair does not ask again; the
// removal question's default keeps the product.
TEST_F(SetupRunX11, TheLicenceComesOnceAndOneSetupRunsAtATime) {
    const std::string setup = package_ + "/orvinst2";
    SetupProcess first(setup, {"/quiet=7"}, machine.Root() + "/first.log");  // everything but the licence
    ASSERT_TRUE(first.Started());
    unsigned long licence = 0;
    ASSERT_TRUE(WaitUntil([&] { return (licence = Window(kLicence)) != 0 || first.Ended(); },
                          "the licence agreement of the first installation"));
    ASSERT_NE(licence, 0u) << "the setup ended without showing the licence: " << first.Output();
    XSync(x_, False);
    Shot(licence, "setup-licence-first-install.png");

    SetupProcess second(setup, {}, machine.Root() + "/second.log");
    ASSERT_TRUE(WaitUntil([&] { return second.Ended(); }, "the end of the second setup"));
    EXPECT_EQ(second.Code(), 1);
    EXPECT_NE(second.Output().find("is already running"), std::string::npos) << second.Output();
    EXPECT_FALSE(fs::exists(Drivers("3/orvdes2a.so"))) << "the second setup installed beside the first";

    AltKey(licence, XK_a);  // I accept
    ASSERT_TRUE(WaitUntil([&] { return first.Ended(); }, "the end of the first installation"));
    ASSERT_EQ(first.Code(), 0) << first.Output();
    ASSERT_TRUE(fs::exists(Drivers("3/orvdes2a.so")));

    SetupProcess repair(setup, {"/quiet=7"}, machine.Root() + "/repair.log");
    bool asked = false;
    ASSERT_TRUE(WaitUntil([&] { return (asked = Window(kLicence) != 0) || repair.Ended(); }, "the end of the repair"))
        << repair.Output();
    EXPECT_FALSE(asked) << "the repair showed the licence again";
    EXPECT_EQ(repair.Code(), 0) << repair.Output();

    // No progress and no final message, but the question: its default answers it.
    SetupProcess removal(Drivers("3/orvinst2"), {"/uninstall", "/quiet=6", "/noini"}, machine.Root() + "/removal.log");
    ASSERT_TRUE(WaitUntil([&] { return removal.Ended(); }, "the end of the declined removal"));
    EXPECT_EQ(removal.Code(), 2) << "a declined run ends as cancelled";
    EXPECT_NE(removal.Output().find("answered with button 7"), std::string::npos) << removal.Output();  // IDNO
    EXPECT_TRUE(fs::exists(Drivers("3/orvdes2a.so"))) << "No removed the product";
}

// The questions as the user sees them, real windows answered through the X server: a
// second installation asks whether to repair; the removal question's default No ends the
// run with nothing more shown (a further box would hold the run until answered).
TEST_F(SetupRunX11, ARepairAsksToRepairAndNoToTheRemovalSaysNoMore) {
    const std::string setup = package_ + "/orvinst2";
    SetupProcess install(setup, {"/quiet"}, machine.Root() + "/install.log");
    ASSERT_TRUE(WaitUntil([&] { return install.Ended(); }, "the end of the installation"));
    ASSERT_EQ(install.Code(), 0) << install.Output();

    setenv("ORV2_ANSWER_BOXES", "0", 1);
    struct Restore {
        ~Restore() { setenv("ORV2_ANSWER_BOXES", "1", 1); }
    } restore;
    SetupProcess repair(setup, {"/quiet=6"}, machine.Root() + "/repair.log");
    unsigned long box = 0;
    ASSERT_TRUE(WaitUntil([&] { return (box = Window("Vantrel Orbisk")) != 0 || repair.Ended(); },
                          "the question of the repair"));
    ASSERT_NE(box, 0u) << repair.Output();
    XSync(x_, False);
    Shot(box, "setup-repair-question.png");
    Key(box, XK_Return);  // Yes, the default
    ASSERT_TRUE(WaitUntil([&] { return repair.Ended(); }, "the end of the repair"));
    EXPECT_EQ(repair.Code(), 0) << repair.Output();
    EXPECT_NE(repair.Output().find("is installed already. Do you want to repair it?"), std::string::npos)
        << repair.Output();

    SetupProcess removal(Drivers("3/orvinst2"), {"/uninstall", "/noini"}, machine.Root() + "/removal.log");
    ASSERT_TRUE(WaitUntil([&] { return (box = Window("Vantrel Orbisk")) != 0 || removal.Ended(); },
                          "the question of the removal"));
    ASSERT_NE(box, 0u) << removal.Output();
    XSync(x_, False);
    Shot(box, "setup-removal-question.png");
    Key(box, XK_Return);  // No, the default
    ASSERT_TRUE(WaitUntil([&] { return removal.Ended(); }, "the end of the declined removal"));
    EXPECT_EQ(removal.Code(), 2) << removal.Output();
    EXPECT_EQ(removal.Output().find("failed"), std::string::npos) << removal.Output();
    EXPECT_TRUE(fs::exists(Drivers("3/orvdes2a.so"))) << "No removed the product";
}

}  // namespace
