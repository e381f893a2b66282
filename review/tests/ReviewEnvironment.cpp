// Points the user's settings of every test at a private temporary directory,
// so that no test reads or writes the real recent files.
#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class SettingsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "westgard-review-config-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            FAIL() << "cannot make a settings directory";
        FDirectory = pattern;
        ::setenv("XDG_CONFIG_HOME", FDirectory.c_str(), 1);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(FDirectory));
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(FDirectory, ignored);
    }

private:
    std::string FDirectory;
};

[[maybe_unused]] const auto* registered = ::testing::AddGlobalTestEnvironment(new SettingsEnvironment);

} // namespace
