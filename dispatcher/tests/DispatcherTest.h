// A machine for the dispatcher's tests: the test handler library installed as the
// product's handler file, a product printer, the handler's call log, and dispatcher
// processes started on that machine with their messages captured.
#pragma once

#include <gtest/gtest.h>
#include <win/types.h>

#include <string>
#include <vector>

#include "TestMachine.h"
#include "Waiting.h"

namespace orv::test {

// One orvdis2a process; its standard error (the messages it showed) goes to a file.
struct DispatcherProcess {
    int pid = -1;
    std::string errors;  // path of the captured standard error
    // Waits for the process to end; its exit code, or -1 after `timeoutMs`.
    int Wait(int timeoutMs = kPatienceMs);
    bool Running();
    std::string Messages() const;
};

class DispatcherTest : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts orvdis2a with the arguments in the given session.
    DispatcherProcess Start(const std::vector<std::string>& arguments, int session = 1);
    // Runs orvdis2a to its end; its messages.
    std::string RunToEnd(const std::vector<std::string>& arguments, int session = 1, int* exitCode = nullptr);
    // The client end of the session's dispatcher pipe, waiting up to a minute for it; null
    // (and a failure naming the pipe) when none came.
    HANDLE OpenDispatcherPipe(int session = 1);
    // The handler's call log, one call a line.
    std::vector<std::string> HandlerCalls() const;
    // Waits until `count` lines of the log begin with the text; a failure naming the call
    // after a minute.
    ::testing::AssertionResult WaitForCall(const std::string& prefix, int count = 1) const;
    // A new job file in this user's temporary folder (as request 200 makes them).
    std::string NewJobFile(const std::string& bytes);
    void InstallProductPrinter();

    std::string handlerLog;
    std::vector<DispatcherProcess> started;
};

// Lines of the log that begin with the prefix.
std::vector<std::string> CallsOf(const std::vector<std::string>& calls, const std::string& prefix);
// The value of a "key=" field of a log line (fields are separated by tabs).
std::string Field(const std::string& line, const std::string& key);

}  // namespace orv::test
