// How the Windows program ends on an exception nothing caught: its own terminate handler (it keeps
// the C++ library's demangler out of the .exe) says what the library's would, on standard error,
// with the exception's type by its mangled name, and ends the program as abort() does.
#include <algorithm>
#include <filesystem>
#include <string>

#include "WineTest.h"

namespace {

using wine::DriverRun;

class Win32Terminate : public wine::WineTest {};

TEST_F(Win32Terminate, AnUncaughtExceptionIsNamedWithItsTextOnStandardError) {
    const std::string probe = BuildFolder() + "/test-terminate/halvorn_terminate_probe.exe";
    ASSERT_TRUE(std::filesystem::exists(probe)) << "missing " << probe << "; build the Windows program first";

    const DriverRun run = RunHelper(probe, {});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 3) << "abort()'s exit status";
    std::string errors = run.errors;  // standard error is in text mode: lines end in CR LF
    errors.erase(std::remove(errors.begin(), errors.end(), '\r'), errors.end());
    EXPECT_NE(errors.find("terminate called after throwing an instance of 'St13runtime_error'\n"
                              "  what():  the probe's exception"),
              std::string::npos)
        << run.errors;
}

}  // namespace
