/*
 * Tests the environment restoring with a table of record forms, and the errors of launch_detached
 * for commands that cannot start. The environment is passed in as a list, so the results don't
 * depend on the variables of the test process.
 */
#include "pane/desktop_launch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace pane {
namespace {

// Restored variables are appended after the untouched ones, so both sides are sorted before
// comparing.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

struct EnvCase {
  const char* label;
  std::vector<std::string> environment;
  std::vector<std::string> expected;
};

// Makes GoogleTest show the label instead of the raw bytes of the case.
void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.label; }

class UserEnvironment : public ::testing::TestWithParam<EnvCase> {};

TEST_P(UserEnvironment, RestoresTheValuesFromBeforeTheLaunch) {
  EXPECT_EQ(sorted(user_environment(GetParam().environment)), sorted(GetParam().expected));
}

// A doubled '=' means "was set": the first ends the record's name and the second marks a value, so
// "PANE_PRELAUNCH_PATH==" restores an empty PATH, while a single '=' removes the variable.
// Malformed records are dropped without touching their variable.
INSTANTIATE_TEST_SUITE_P(
    Records, UserEnvironment,
    ::testing::Values(
        EnvCase{"nothing kept: unchanged",
                {"HOME=/home/u", "PATH=/usr/bin"},
                {"HOME=/home/u", "PATH=/usr/bin"}},
        EnvCase{"set before: the old value returns",
                {"LD_LIBRARY_PATH=/b/usr/lib/:/old", "PANE_PRELAUNCH_LD_LIBRARY_PATH==/old"},
                {"LD_LIBRARY_PATH=/old"}},
        EnvCase{"unset before: removed",
                {"PYTHONHOME=/b/usr/", "PANE_PRELAUNCH_PYTHONHOME=", "HOME=/h"},
                {"HOME=/h"}},
        EnvCase{"set but empty before: empty again",
                {"PATH=/b/usr/bin/", "PANE_PRELAUNCH_PATH=="},
                {"PATH="}},
        EnvCase{
            "a value with = signs and colons", {"X=new", "PANE_PRELAUNCH_X==a=b:c"}, {"X=a=b:c"}},
        EnvCase{"kept but since removed: back",
                {"PANE_PRELAUNCH_GTK_THEME==Adwaita"},
                {"GTK_THEME=Adwaita"}},
        EnvCase{"a record of another form: the variable stays, the record goes",
                {"X=now", "PANE_PRELAUNCH_X=garbage"},
                {"X=now"}},
        EnvCase{"a bare prefix and an entry without =",
                {"PANE_PRELAUNCH_==x", "ODD", "PANE_PRELAUNCH_Y"},
                {"ODD"}}));

TEST(LaunchDetached, AProgramThatCannotStartIsAClearError) {
  // An empty command is refused before GLib is called.
  EXPECT_THROW(launch_detached({}), std::runtime_error);
  try {
    launch_detached({"/nonexistent/pane-no-such-program", "https://example.test/"});
    FAIL() << "started a program that does not exist";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("failed to start /nonexistent/pane-no-such-program"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace pane
