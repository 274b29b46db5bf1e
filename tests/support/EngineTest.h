// The fixture of engine runs: a folder of the test's own, removed with it,
// holding the "temp" folder the engine's jobs are given.
#pragma once

#include "GifWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <string>

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(QDir(Dir.path()).mkpath("temp"));
    }
    std::string Path(const std::string& Name) const { return Dir.filePath(QString::fromStdString(Name)).toStdString(); }
    // The engine's temporary folder, with its trailing '/'.
    std::string Temp() const { return Path("temp") + "/"; }
    // Files left in the temporary folder.
    int TempCount() const
    {
        return static_cast<int>(QDir(QString::fromStdString(Temp())).entryList(QDir::Files | QDir::Hidden).size());
    }
    // Spec written as the GIF Name in the folder; its path.
    std::string WriteGifFile(const std::string& Name, const GifSpec& Spec) const
    {
        std::string error;
        EXPECT_TRUE(WriteGif(Path(Name), Spec, &error)) << error;
        return Path(Name);
    }

    QTemporaryDir Dir;
};
